// Who is typing where. Entries expire after TYPING_TIMEOUT_MS so that a lost "stopped"
// notification never leaves a member typing for ever. Nothing is kept while hideActivity is on.
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

#include "matrix/client.h"

namespace hv::matrix {
class Client;
}

namespace hv::rooms {

constexpr int TYPING_TIMEOUT_MS = 5000;

struct TypingReceipt {
  QString userId;
  qint64 ts = 0;
};

class TypingStore : public QObject {
  Q_OBJECT
public:
  // `timeoutMs` is shorter only in tests.
  explicit TypingStore(QObject *parent = nullptr, int timeoutMs = TYPING_TIMEOUT_MS);

  // Follows the client's typing notifications (its change sets, or those handed to
  // `applyChanges` when `follow` is false); the own user never counts as typing.
  void bind(matrix::Client *client, bool follow = true);
  void applyChanges(const matrix::ChangeSet &changes);
  void setHideActivity(bool hide);
  bool hideActivity() const { return m_hide; }

  // A member started (typing true) or stopped.
  void setTyping(const QString &roomId, const QString &userId, bool typing);
  // The room's complete list of typing members, as a sync delivers it.
  void setRoomTyping(const QString &roomId, const QStringList &userIds);

  QList<TypingReceipt> typing(const QString &roomId) const { return m_map.value(roomId); }
  QStringList typingUserIds(const QString &roomId) const;

signals:
  void typingChanged(const QString &roomId);

private:
  // Takes the typing members the client already knows.
  void seedFromClient();
  void expire(const QString &roomId, const QString &userId);
  qint64 now() const;

  QHash<QString, QList<TypingReceipt>> m_map;
  QPointer<matrix::Client> m_client;
  QString m_ownUserId;
  QMetaObject::Connection m_connection;
  bool m_hide = false;
  int m_timeoutMs;
};

} // namespace hv::rooms
