/*
 * Fills a list model with the messages of one previewed room, taken from the joined room's
 * timeline or from a history request. Every change of client, room or readability goes through
 * reload(), which picks the source and outdates any running request by raising m_generation. Both
 * sources hand oldest-first events to previewMessages(), and setRows() then replaces rows and
 * status together. For a joined room, later change sets rebuild the rows.
 */
#include "features/im/public_group_messages.h"

#include "core/i18n.h"
#include "core/logger.h"
#include "matrix/api.h"
#include "matrix/client.h"
#include "matrix/events.h"
#include "matrix/room.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace hv::im {
namespace {

const log::PlainLogger &logger() {
  static const auto l = log::createLogger(QStringLiteral("PageIM"));
  return l;
}

// "@user:example.org" gives "user"; an ID without the leading "@" gives an empty string, which
// sends the caller to its next fallback.
QString localPartOf(const QString &userId) {
  if (!userId.startsWith(QLatin1Char('@')))
    return QString();
  return userId.mid(1).section(QLatin1Char(':'), 0, 0);
}

} // namespace

QVector<PreviewMessage> previewMessages(const QList<QJsonObject> &events, const QHash<QString, QString> &names, int limit) {
  QVector<PreviewMessage> out;
  for (const QJsonObject &e : events) {
    // A state event may carry this type as well, so the type alone does not make it a chat
    // message.
    if (matrix::eventType(e) != QLatin1String("m.room.message") || matrix::isStateEvent(e))
      continue;
    PreviewMessage m;
    m.eventId = matrix::eventId(e);
    m.senderId = matrix::eventSender(e);
    const QString name = names.value(m.senderId).trimmed();
    const QString local = localPartOf(m.senderId);
    m.senderName = !name.isEmpty() ? name : !local.isEmpty() ? local : i18n::t(QStringLiteral("common.user"), "User");
    m.ts = matrix::originServerTs(e);
    const QJsonValue body = matrix::eventContent(e).value(QLatin1String("body"));
    // A redacted message has lost its body, so it keeps its row and shows this placeholder.
    m.body = body.isString() && !body.toString().isEmpty() ? body.toString() : QStringLiteral("[Message]");
    out << m;
  }
  // Cut after filtering, so the limit counts messages and not events. The oldest come first, so
  // the surplus is at the front: 53 messages with a limit of 50 lose the first 3.
  if (out.size() > limit)
    out.remove(0, out.size() - limit);
  return out;
}

// errorText() compares against the same key to choose its English fallback, so a changed key has
// to be changed there too.
QString peekErrorKey(const QString &errcode) {
  if (errcode == QLatin1String("M_GUEST_ACCESS_FORBIDDEN") || errcode == QLatin1String("M_FORBIDDEN"))
    return QStringLiteral("groups.preview_forbidden");
  return QStringLiteral("groups.preview_failed");
}

PublicGroupMessages::PublicGroupMessages(QObject *parent) : QAbstractListModel(parent) {}


matrix::Client *PublicGroupMessages::client() const { return m_client; }

void PublicGroupMessages::setClient(matrix::Client *client) {
  if (client == m_client)
    return;
  // The old client's signals must stop here, or its change sets would go on rebuilding rows for
  // the new one.
  for (const auto &c : m_connections)
    disconnect(c);
  m_connections.clear();
  m_client = client;
  if (client) {
    m_connections << connect(client, &matrix::Client::changesApplied, this, [this](const matrix::ChangeSet &cs) {
      const matrix::RoomChanges *rc = m_roomId.isEmpty() ? nullptr : cs.room(m_roomId);
      if (!rc)
        return;
      const matrix::Room *r = m_client ? m_client->room(m_roomId) : nullptr;
      // Change sets without new events, older events or local echoes leave the rows alone, which
      // spares the view a full model reset.
      if (r && r->membership() == QLatin1String("join") &&
          !(rc->newEvents.isEmpty() && rc->olderEvents.isEmpty() && rc->addedEchoes.isEmpty()))
        fromJoinedRoom(*r);
      // Joining from the preview turns the peek into the room's own timeline.
      if (rc->membership)
        reload();
    });
  }
  emit clientChanged();
  // Rows on show came from the former client, so they are replaced even though the room ID is the
  // same.
  reload();
}

void PublicGroupMessages::setRoomId(const QString &roomId) {
  if (roomId == m_roomId)
    return;
  m_roomId = roomId;
  emit roomChanged();
  reload();
}

void PublicGroupMessages::setWorldReadable(bool on) {
  if (on == m_worldReadable)
    return;
  m_worldReadable = on;
  emit roomChanged();
  // Room and readability are set one after the other, each with its own reload. If the room comes
  // first, the status may be "unavailable" for a moment until this call starts the peek.
  reload();
}

QString PublicGroupMessages::errorText() const {
  if (m_errorKey.isEmpty())
    return QString();
  return m_errorKey == QLatin1String("groups.preview_forbidden")
             ? i18n::t(m_errorKey, "This room does not allow previewing")
             : i18n::t(m_errorKey, "Failed to load room preview");
}

void PublicGroupMessages::reload() {
  ++m_generation; // whatever was running belongs to another preview now
  if (!m_client || m_roomId.isEmpty()) {
    setRows({}, QStringLiteral("idle"));
    return;
  }
  const matrix::Room *r = m_client->room(m_roomId);
  // Membership is tested before readability, so a joined room never needs a peek, whatever
  // m_worldReadable says.
  if (r && r->membership() == QLatin1String("join")) {
    fromJoinedRoom(*r);
    return;
  }
  if (!m_worldReadable) {
    setRows({}, QStringLiteral("unavailable"));
    return;
  }
  peek();
}

void PublicGroupMessages::fromJoinedRoom(const matrix::Room &room) {
  QList<QJsonObject> events;
  QHash<QString, QString> names;
  for (const matrix::TimelineItem &it : room.timeline()) {
    events << it.event;
    const QString sender = matrix::eventSender(it.event);
    // Each sender's name is looked up once, however many messages they have in the timeline.
    if (!names.contains(sender))
      names.insert(sender, room.memberDisplayName(sender));
  }
  setRows(previewMessages(events, names), QStringLiteral("ready"));
}

void PublicGroupMessages::peek() {
  setRows({}, QStringLiteral("loading"));
  matrix::ApiRequest req;
  req.path = QStringLiteral("/_matrix/client/v3/rooms/%1/messages").arg(matrix::MatrixApi::encode(m_roomId));
  // Reads backwards; as no start token is given, the page begins at the newest event.
  req.query.addQueryItem(QStringLiteral("dir"), QStringLiteral("b"));
  req.query.addQueryItem(QStringLiteral("limit"), QString::number(PUBLIC_PREVIEW_MESSAGE_LIMIT));
  // The senders' member events come with the page, so names need no second request.
  const QByteArray filter = QJsonDocument(QJsonObject{{QStringLiteral("lazy_load_members"), true},
                                                      {QStringLiteral("types"), QJsonArray{QStringLiteral("m.room.message")}}})
                                .toJson(QJsonDocument::Compact);
  req.query.addQueryItem(QStringLiteral("filter"), QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(filter))));
  // Taken without raising it, as reload() has just done so. The next reload() makes the two
  // differ, and the answer is then ignored.
  const quint64 gen = m_generation;
  const QString roomId = m_roomId;
  QPointer<PublicGroupMessages> self(this);
  m_client->api()->request(std::move(req), [self, gen, roomId](Result<QJsonObject> r) {
    if (!self || gen != self->m_generation)
      return;
    if (!r) {
      logger().warn(QStringLiteral("Failed to preview room ") + roomId + QStringLiteral(": ") + r.error().message);
      // Has to come before setRows(), which announces the status and keeps the key only for
      // "error".
      self->m_errorKey = peekErrorKey(r.error().code);
      self->setRows({}, QStringLiteral("error"));
      return;
    }
    QHash<QString, QString> names;
    for (const QJsonValue &v : r.value().value(QLatin1String("state")).toArray()) {
      const QJsonObject s = v.toObject();
      if (matrix::eventType(s) == QLatin1String("m.room.member"))
        names.insert(matrix::stateKey(s), matrix::eventContent(s).value(QLatin1String("displayname")).toString());
    }
    // The page comes newest first.
    QList<QJsonObject> events;
    const QJsonArray chunk = r.value().value(QLatin1String("chunk")).toArray();
    // Reversed because previewMessages() expects the oldest first. The index is signed, so an
    // empty page starts at -1 and skips the loop.
    for (qsizetype i = chunk.size() - 1; i >= 0; --i)
      events << chunk.at(i).toObject();
    self->setRows(previewMessages(events, names), QStringLiteral("ready"));
  });
}

void PublicGroupMessages::setRows(QVector<PreviewMessage> rows, const QString &status) {
  if (status != QLatin1String("error"))
    m_errorKey.clear();
  beginResetModel();
  m_rows = std::move(rows);
  endResetModel();
  m_status = status;
  // Sent even if the status text is the same, because the row count and error text are announced
  // by this signal too. It comes last, so a listener reads the new values of all three.
  emit statusChanged();
}

int PublicGroupMessages::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant PublicGroupMessages::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= m_rows.size())
    return {};
  const PreviewMessage &m = m_rows.at(index.row());
  switch (role) {
  case EventIdRole: return m.eventId;
  case SenderRole: return m.senderId;
  case SenderNameRole: return m.senderName;
  // QML numbers are doubles, which hold a millisecond timestamp exactly up to 2^53.
  case TimestampRole: return double(m.ts);
  case BodyRole: return m.body;
  default: return {};
  }
}

QHash<int, QByteArray> PublicGroupMessages::roleNames() const {
  return {{EventIdRole, "eventId"}, {SenderRole, "sender"}, {SenderNameRole, "senderName"}, {TimestampRole, "timestamp"},
          {BodyRole, "body"}};
}

// A row out of range gives an invalid index, so the map still has every role name, each with an
// empty value.
QVariantMap PublicGroupMessages::get(int row) const {
  QVariantMap out;
  const auto roles = roleNames();
  for (auto it = roles.begin(); it != roles.end(); ++it)
    out.insert(QString::fromLatin1(it.value()), data(index(row), it.key()));
  return out;
}

} // namespace hv::im
