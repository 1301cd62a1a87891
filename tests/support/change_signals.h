// One signal per kind of change of a client's change sets, for tests that wait for or count
// one kind (a redaction, a decryption, a send's progress).
#pragma once

#include "matrix/client.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

namespace hv::test {

class ChangeSignals : public QObject {
  Q_OBJECT
public:
  explicit ChangeSignals(matrix::Client *client, QObject *parent = nullptr);

signals:
  void eventRedacted(const QString &roomId, const QString &eventId);
  void eventUpdated(const QString &roomId, const QString &eventId);
  void localEchoChanged(const QString &roomId, const QString &txnId, hv::matrix::DeliveryState state);
  void localEchoRemoved(const QString &roomId, const QString &txnId, const QString &eventId);
  void receiptReceived(const QString &roomId, const QString &eventId, const QString &userId,
                       const QString &receiptType);
  void unreadCountsChanged(const QString &roomId);
  void timelineReset(const QString &roomId);
  void typingChanged(const QString &roomId, const QStringList &userIds);
  void presenceChanged(const QString &userId, const QJsonObject &content);
  // An event entering a window: live (a sync answer, a local echo) or back-paginated.
  void timelineEvent(const QString &roomId, const QJsonObject &event, bool live);
  void myMembershipChanged(const QString &roomId, const QString &membership, const QString &previous);
  void accountDataChanged(const QString &type, const QJsonObject &content);
  void roomAccountDataChanged(const QString &roomId, const QString &type, const QJsonObject &content);
  void toDeviceEvents(const QJsonArray &events);
};

} // namespace hv::test
