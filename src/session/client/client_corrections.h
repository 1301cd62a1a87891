// Corrections of homeserver behaviour, installed on every client in this order: own membership
// under lazy loading, member profile names, redaction recovery.
#pragma once

#include "matrix/client.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

namespace hv::client {

class ClientCorrections : public QObject {
  Q_OBJECT
public:
  explicit ClientCorrections(matrix::Client *client);

  // One sweep over every room (after each sync answer).
  void sweepAll();
  void sweepRoom(const QString &roomId);
  // Fetches the newest events of a room and marks every emptied one redacted.
  void reconcileRoom(const QString &roomId);
  // Profile requests sent so far (one per user for the life of the process).
  static int profileRequestCount();

signals:
  void reconciled(const QString &roomId);

private:
  void ownMembership(const QString &roomId);
  void memberNames(const QString &roomId);
  void nextMemberName(const QString &roomId);
  void onChanges(const matrix::ChangeSet &cs);
  void onTimelineEvent(const QString &roomId, const QJsonObject &event, bool live);

  QPointer<matrix::Client> m_client;
  QSet<QString> m_membershipTried;
  QSet<QString> m_namesChecked;          // roomId + "\n" + userId
  QHash<QString, QStringList> m_nameQueue; // roomId -> users waiting, one after another
  QSet<QString> m_reconciling;
};

void installCorrections(matrix::Client *client);

// One profile lookup per user per process; misses are cached too.
void fetchProfileOnce(matrix::Client *client, const QString &userId,
                      std::function<void(const std::optional<QJsonObject> &)> done);

} // namespace hv::client
