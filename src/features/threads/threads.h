// Threads of a room: the list of its threads (`ThreadInfo`, with filter and sort) and the
// conversation of one thread with its own sending. Thread replies stay out of the main
// timeline (features/timeline), so these are the only place they show.
#pragma once

#include "matrix/client.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

namespace hv::threads {

struct ThreadInfo {
  QString rootEventId;
  QString roomId;
  QJsonObject rootEvent;
  std::optional<QJsonObject> latestReply;
  int replyCount = 0;
  QStringList participants;
  bool hasUnread = false;
  qint64 lastActivityTs = 0;
};

enum class ThreadFilter { All, Participated, Unread };
enum class ThreadSort { Recent, Created, Popular };
ThreadFilter threadFilterFromName(const QString &name); // "all", "participated", "unread"
ThreadSort threadSortFromName(const QString &name);     // "recent", "created", "popular"

// One ThreadInfo per thread the room knows: roots with replies in the window, roots whose server
// summary names replies, and `serverRoots` (the server's thread list, roots with their current
// summaries); the filter applied (`participated` needs `ownUserId`).
QList<ThreadInfo> buildThreads(const matrix::Room &room, ThreadFilter filter, const QString &ownUserId,
                               const QList<QJsonObject> &serverRoots = {});
// A sorted copy; stable, so equal keys keep their previous order.
QList<ThreadInfo> sortThreads(QList<ThreadInfo> threads, ThreadSort sort);

// Events of one thread conversation: the root and the replies from the server's relations
// answer merged with the local ones not in it; redacted ones dropped; oldest first.
QList<QJsonObject> mergeThreadEvents(const std::optional<QJsonObject> &root, const QList<QJsonObject> &fromServer,
                                     const QList<QJsonObject> &local);
// The content of a thread reply: `m.thread` to the root, falling back to a reply to
// `latestReplyId` (the root when empty).
QJsonObject threadReplyContent(const QString &body, const QString &rootId, const QString &latestReplyId);

// The threads list of a room (QML "ThreadListModel").
class ThreadListModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(hv::matrix::Client *client READ client WRITE setClient NOTIFY clientChanged)
  Q_PROPERTY(QString roomId READ roomId WRITE setRoomId NOTIFY roomIdChanged)
  Q_PROPERTY(QString filter READ filter WRITE setFilter NOTIFY filterChanged)
  Q_PROPERTY(QString sort READ sort WRITE setSort NOTIFY sortChanged)
  // rootEventId, senderId, senderName, senderAvatar (mxc), preview, replyCount, participantCount, hasUnread,
  // lastActivityTs, time
  Q_PROPERTY(QVariantList threads READ threads NOTIFY threadsChanged)
  Q_PROPERTY(QString error READ error NOTIFY threadsChanged)
  // The server's thread list is on its way.
  Q_PROPERTY(bool isLoading READ isLoading NOTIFY threadsChanged)

public:
  explicit ThreadListModel(QObject *parent = nullptr);
  matrix::Client *client() const { return m_client.data(); }
  void setClient(matrix::Client *c);
  QString roomId() const { return m_roomId; }
  void setRoomId(const QString &id);
  QString filter() const { return m_filter; }
  void setFilter(const QString &f);
  QString sort() const { return m_sort; }
  void setSort(const QString &s);
  QVariantList threads() const { return m_threads; }
  QString error() const { return m_error; }
  bool isLoading() const { return m_loading; }
  // Asks the server's thread list again and rebuilds.
  Q_INVOKABLE void refresh();

signals:
  void clientChanged();
  void roomIdChanged();
  void filterChanged();
  void sortChanged();
  void threadsChanged();

private:
  QPointer<matrix::Client> m_client;
  QMetaObject::Connection m_changes;
  QString m_roomId;
  QString m_filter = QStringLiteral("all");
  QString m_sort = QStringLiteral("recent");
  void rebuild();

  QVariantList m_threads;
  QString m_error;
  QList<QJsonObject> m_serverRoots;
  bool m_loading = false;
  bool m_fetchFailed = false;
  quint64 m_generation = 0;
};

// One thread's conversation (QML "ThreadConversation").
class ThreadConversation : public QObject {
  Q_OBJECT
  Q_PROPERTY(hv::matrix::Client *client READ client WRITE setClient NOTIFY clientChanged)
  Q_PROPERTY(QString roomId READ roomId WRITE setRoomId NOTIFY roomIdChanged)
  Q_PROPERTY(QString rootId READ rootId WRITE setRootId NOTIFY rootIdChanged)
  // eventId, senderId, senderName, body, time, isOwn, isRoot
  Q_PROPERTY(QVariantList messages READ messages NOTIFY messagesChanged)
  Q_PROPERTY(bool sending READ sending NOTIFY sendingChanged)
  // Public receipts (`m.read`) or private ones, as the user's setting says.
  Q_PROPERTY(bool showReadReceipts MEMBER m_showReadReceipts NOTIFY showReadReceiptsChanged)

public:
  explicit ThreadConversation(QObject *parent = nullptr);
  matrix::Client *client() const { return m_client.data(); }
  void setClient(matrix::Client *c);
  QString roomId() const { return m_roomId; }
  void setRoomId(const QString &id);
  QString rootId() const { return m_rootId; }
  void setRootId(const QString &id);
  QVariantList messages() const { return m_messages; }
  bool sending() const { return m_sending; }

  // Sends the trimmed text into the thread; false when there is nothing to send or a send runs.
  Q_INVOKABLE bool send(const QString &text);
  Q_INVOKABLE void reload();

signals:
  void clientChanged();
  void roomIdChanged();
  void rootIdChanged();
  void messagesChanged();
  void sendingChanged();
  void showReadReceiptsChanged();
  void sent();
  void sendFailed();

private:
  void onChanges(const matrix::ChangeSet &changes);
  void publish(const QList<QJsonObject> &events);
  QList<QJsonObject> localEvents() const;
  // The thread is read up to its newest reply: a receipt of that thread.
  void markRead();

  QPointer<matrix::Client> m_client;
  QMetaObject::Connection m_changes, m_keys;
  QString m_roomId;
  QString m_rootId;
  QVariantList m_messages;
  QList<QJsonObject> m_events;
  bool m_sending = false;
  bool m_showReadReceipts = true;
  QString m_lastReceipt;
  quint64 m_generation = 0;
};

} // namespace hv::threads
