// The message actions of the open room for the views (QML "MessageActions"): pins, deleting,
// copying text and links, polls (create, end) and forwarding. Reactions and votes are the
// timeline feed's; replies and edits the composer's.
#pragma once

#include "features/actions/action_rules.h"

#include <QHash>
#include <QSet>
#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <functional>

#include "matrix/client.h"

namespace hv::actions {

class MessageActions : public QObject {
  Q_OBJECT
  Q_PROPERTY(hv::matrix::Client *client READ client WRITE setClient NOTIFY clientChanged)
  Q_PROPERTY(QString roomId READ roomId WRITE setRoomId NOTIFY roomIdChanged)
  // The redirector base of permalinks ("" takes the build's).
  Q_PROPERTY(QString linkBase READ linkBase WRITE setLinkBase NOTIFY clientChanged)
  Q_PROPERTY(bool canPin READ canPin NOTIFY pinsChanged)
  Q_PROPERTY(QStringList pinnedEventIds READ pinnedEventIds NOTIFY pinsChanged)
  Q_PROPERTY(bool creatingPoll READ creatingPoll NOTIFY creatingPollChanged)
  // The room a forward is being sent to, "" when none runs.
  Q_PROPERTY(QString forwardingTo READ forwardingTo NOTIFY forwardingChanged)

public:
  explicit MessageActions(QObject *parent = nullptr);

  matrix::Client *client() const { return m_client; }
  void setClient(matrix::Client *c);
  QString roomId() const { return m_roomId; }
  void setRoomId(const QString &id);
  QString linkBase() const;
  void setLinkBase(const QString &base);

  // Read from the room's current state each time.
  bool canPin() const;
  QStringList pinnedEventIds() const;
  Q_INVOKABLE bool isEventPinned(const QString &eventId) const;
  Q_INVOKABLE void togglePin(const QString &eventId);
  // The pinned messages as the bar shows them, oldest pin first: eventId, sender, text, loaded.
  Q_INVOKABLE QVariantList pinnedMessages();

  Q_INVOKABLE bool canRedactMessage(const QString &eventId) const;
  // Deletes at once (no confirmation), remembering the event so it stays hidden. False when
  // refused locally.
  Q_INVOKABLE bool handleDeleteMessage(const QString &eventId);

  Q_INVOKABLE bool copyText(const QString &text);
  Q_INVOKABLE QString permalink(const QString &eventId) const;
  Q_INVOKABLE bool copyLink(const QString &eventId);

  // Poll creation. `options` holds {id, text} maps.
  bool creatingPoll() const { return m_pollTxn.size() > 0; }
  Q_INVOKABLE QString newPollOptionId() const { return actions::newPollOptionId(); }
  Q_INVOKABLE bool pollIsComplete(const QString &question, const QVariantList &options) const;
  Q_INVOKABLE void createPoll(const QString &question, const QVariantList &options, bool hideResults);
  // The poll's creator may end it once.
  Q_INVOKABLE bool canEndPoll(const QString &pollEventId) const;
  Q_INVOKABLE void endPoll(const QString &pollEventId, const QString &topAnswerText);

  // Joined rooms for the forward dialog (the source room too): roomId, name, avatarUrl, seed,
  // memberCount, isDirect; filtered by name (or ID without a name).
  Q_INVOKABLE QVariantList forwardRooms(const QString &query) const;
  QString forwardingTo() const { return m_forwardTo; }
  Q_INVOKABLE void forward(const QString &eventId, const QString &targetRoomId);

  // Where the message menu goes (view coordinates) for a menu of `itemCount` entries.
  Q_INVOKABLE QPointF menuPlacement(qreal x, qreal y, qreal windowWidth, qreal windowHeight, int itemCount) const {
    return actions::menuPlacement({x, y}, {windowWidth, windowHeight}, itemCount);
  }

signals:
  void clientChanged();
  void roomIdChanged();
  void pinsChanged();
  void creatingPollChanged();
  void forwardingChanged();
  // Failures carry the error's message ("" when there is none: the view shows its own text).
  void pollFinished(bool ok, const QString &error);
  void forwardFinished(bool ok, const QString &error);
  // The server refused a deletion; the message shows again.
  void deleteFailed(const QString &eventId);

private:
  const matrix::Room *room() const;
  void fetchPinned(const QString &eventId);
  // Calls `done(ok, error)` once the queued event is sent or failed.
  // The completion of one send: a failed one is cancelled, then `done(ok, why)`.
  matrix::SendDone completion(const QString &roomId, std::function<void(bool, QString)> done);

  QPointer<matrix::Client> m_client;
  QString m_roomId;
  QString m_linkBase;
  QString m_pollTxn;
  QString m_forwardTo;
  QHash<QString, QJsonObject> m_fetched; // pinned events outside the window (empty: unreadable)
  QSet<QString> m_fetching;
  QList<QMetaObject::Connection> m_connections;
};

} // namespace hv::actions
