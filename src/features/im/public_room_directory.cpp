/*
 * Lists the public rooms of a chosen server page by page, with a delayed search, and manages the
 * servers on offer. Choosing a server, applying a search or refreshing leads to list(false), which
 * empties the model; loadMore() leads to list(true), which appends from m_nextBatch. Each call to
 * list() that has a client raises m_generation, so only the newest answer counts. Servers typed by
 * the user are probed before they are stored, and joined marks are read from the client on demand.
 */
#include "features/im/public_room_directory.h"

#include "core/client_config.h"
#include "core/i18n.h"
#include "core/kv_store.h"
#include "core/model_row.h"
#include "features/rooms/room_list_store.h"
#include "matrix/client.h"
#include "matrix/ids.h"
#include "matrix/room.h"
#include "session/client/matrix_helpers.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QUrlQuery>
#include <algorithm>

namespace hv::im {
namespace {

const QString &key() {
  static const QString k = QString::fromLatin1(PUBLIC_ROOM_SERVERS_KEY);
  return k;
}

// Cuts at the first colon, so a port stays: "@user:example.org:8448" gives "example.org:8448".
// Without a colon the result is empty.
QString serverOf(const QString &userId) {
  const qsizetype at = userId.indexOf(QLatin1Char(':'));
  return at < 0 ? QString() : userId.mid(at + 1);
}

} // namespace

// Drops entries, so the result can be shorter than the chunk, or empty although further pages
// follow.
QVector<PublicRoom> filterPublicRooms(const QJsonArray &chunk) {
  QVector<PublicRoom> out;
  for (const QJsonValue &v : chunk) {
    const QJsonObject o = v.toObject();
    // Spaces carry a room type and ordinary rooms have none, so the mere presence of the field
    // skips an entry.
    if (o.isEmpty() || o.contains(QLatin1String("room_type")))
      continue;
    const QString name = o.value(QLatin1String("name")).toString();
    const QString topic = o.value(QLatin1String("topic")).toString();
    if (name.contains(QLatin1String("nsfw"), Qt::CaseInsensitive) || topic.contains(QLatin1String("nsfw"), Qt::CaseInsensitive))
      continue;
    PublicRoom r;
    r.roomId = o.value(QLatin1String("room_id")).toString();
    if (r.roomId.isEmpty())
      continue;
    r.alias = o.value(QLatin1String("canonical_alias")).toString();
    r.name = name.isEmpty() ? r.alias : name;
    // Applies to the alias too when it stands in for a missing name. The dots come on top of the
    // maximum.
    if (r.name.size() > PUBLIC_ROOM_NAME_MAX)
      r.name = r.name.left(PUBLIC_ROOM_NAME_MAX) + QStringLiteral("...");
    r.topic = topic;
    r.avatarUrl = o.value(QLatin1String("avatar_url")).toString();
    r.memberCount = o.value(QLatin1String("num_joined_members")).toInt();
    r.worldReadable = o.value(QLatin1String("world_readable")).toBool();
    out << r;
  }
  return out;
}

QString normaliseServerName(const QString &typed) {
  const QString s = typed.trimmed().toLower();
  // A server name and nothing else goes into a request.
  return matrix::ids::isServerName(s) ? s : QString();
}

// The first mention fixes the place: a server that is both own and built in appears once, at the
// top. The comparison is exact, so names should come in lower case.
QStringList directoryServers(const QString &own, const QStringList &builtIn, const QStringList &added) {
  QStringList out;
  QSet<QString> seen;
  auto put = [&](const QString &s) {
    if (!s.isEmpty() && !seen.contains(s)) {
      seen.insert(s);
      out << s;
    }
  };
  put(own);
  for (const QString &s : builtIn)
    put(s);
  for (const QString &s : added)
    put(s);
  return out;
}

bool isPlaceholderServerName(const QString &name) {
  QString host = name.trimmed().toLower();
  // Has to come before the cut at the colon, since an IPv6 literal has colons of its own.
  if (host.startsWith(QLatin1Char('['))) // an IP literal is a real address
    return false;
  host = host.section(QLatin1Char(':'), 0, 0);
  if (host.isEmpty())
    return true;
  static const char *const reserved[] = {"example", "example.org", "example.com", "example.net", "test", "invalid", "localhost"};
  for (const char *r : reserved) {
    const QString d = QLatin1String(r);
    // The dot keeps the match to whole labels: "chat.example.org:8448" counts as a placeholder
    // through its host, "myexample.org" does not.
    if (host == d || host.endsWith(QLatin1Char('.') + d))
      return true;
  }
  return false;
}

QStringList builtInDirectoryServers() {
  QStringList out;
  // The service's own homeserver only when the build names a real one.
  if (!isPlaceholderServerName(HV_CORE_SERVER_NAME))
    out << HV_CORE_SERVER_NAME;
  out << QStringLiteral("matrix.org");
  return out;
}

QStringList loadAddedServers() {
  const auto raw = KvStore::instance().getItem(key());
  if (!raw)
    return {};
  // Text that does not parse gives an empty array, and so no added servers.
  const QJsonDocument doc = QJsonDocument::fromJson(raw->toUtf8());
  QStringList out;
  for (const QJsonValue &v : doc.array()) {
    // Stored entries pass the same check as typed ones; a value that is not a string becomes empty
    // and is left out.
    const QString s = normaliseServerName(v.toString());
    if (!s.isEmpty() && !out.contains(s))
      out << s;
  }
  return out;
}

// Replaces the whole stored list, so callers pass every added server and not just the new one.
void saveAddedServers(const QStringList &servers) {
  KvStore::instance().setItem(key(), QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(servers)).toJson(QJsonDocument::Compact)));
}

PublicRoomDirectory::PublicRoomDirectory(QObject *parent) : QAbstractListModel(parent) {
  m_added = loadAddedServers();
  m_searchTimer.setSingleShot(true);
  m_searchTimer.setInterval(PUBLIC_ROOM_SEARCH_DELAY_MS);
  connect(&m_searchTimer, &QTimer::timeout, this, [this] {
    const QString applied = m_search.trimmed();
    // Typing a trailing space changes the text but not the trimmed search, so no new listing is
    // run. While the status is still "idle" there is nothing to keep, and the listing runs anyway.
    if (applied == m_appliedSearch && m_status != QLatin1String("idle"))
      return;
    m_appliedSearch = applied;
    list(false);
  });
}

void PublicRoomDirectory::setClient(matrix::Client *client) {
  // Also keeps a second call with the same client from connecting the handler twice.
  if (m_client)
    disconnect(m_client, nullptr, this, nullptr);
  m_client = client;
  m_own = client ? serverOf(client->userId()) : QString();
  if (client)
    connect(client, &matrix::Client::changesApplied, this, [this](const matrix::ChangeSet &cs) {
      // A row's joined mark follows the own membership of the room it lists.
      const bool moved = std::any_of(cs.rooms().cbegin(), cs.rooms().cend(),
                                     [](const matrix::RoomChanges &rc) { return rc.membership.has_value(); });
      // Without rows the last index would be -1. Views are only asked to read two roles again, so
      // unlike a reset this keeps their rows in place.
      if (moved && !m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {JoinedRole, RoleRole});
    });
  // The chosen server survives a change of client only if it is still on offer; otherwise the own
  // one takes over.
  if (m_server.isEmpty() || !servers().contains(m_server))
    m_server = m_own;
  emit serversChanged();
  emit serverChanged();
  // A listing asked for before the client came is run now.
  if (client && m_listWanted) {
    // Cleared before the listing, so the wish is met once and a later client does not repeat it.
    m_listWanted = false;
    list(false);
  }
}

int PublicRoomDirectory::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QHash<int, QByteArray> PublicRoomDirectory::roleNames() const {
  return {{RoomIdRole, "roomId"},         {NameRole, "name"},
          {AliasRole, "alias"},           {TopicRole, "topic"},
          {AvatarUrlRole, "avatarUrl"},   {MemberCountRole, "memberCount"},
          {WorldReadableRole, "worldReadable"}, {JoinedRole, "joined"},
          {RoleRole, "role"}};
}

QVariant PublicRoomDirectory::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= m_rows.size())
    return {};
  const PublicRoom &r = m_rows.at(index.row());
  switch (role) {
  case RoomIdRole: return r.roomId;
  case NameRole: return r.name;
  case AliasRole: return r.alias;
  case TopicRole: return r.topic;
  case AvatarUrlRole: return r.avatarUrl;
  case MemberCountRole: return r.memberCount;
  case WorldReadableRole: return r.worldReadable;
  case JoinedRole:
  case RoleRole: {
    // Joined-ness is read live: joining from the preview updates the row without a reload.
    const matrix::Room *room = m_client ? m_client->room(r.roomId) : nullptr;
    const bool joined = room && room->membership() == QLatin1String("join");
    if (role == JoinedRole)
      return joined;
    // m_client needs no check here: `joined` is true only if the room came from it.
    return joined ? rooms::roleOf(*room, m_client->userId()) : QString();
  }
  default: return {};
  }
}

QVariantMap PublicRoomDirectory::get(int row) const { return modelRowToMap(*this, row); }

QStringList PublicRoomDirectory::servers() const { return directoryServers(m_own, builtInDirectoryServers(), m_added); }

void PublicRoomDirectory::selectServer(const QString &server) {
  // Names not on offer are ignored, so a new server has to be in m_added before it can be
  // selected.
  if (server == m_server || !servers().contains(server))
    return;
  m_server = server;
  emit serverChanged();
  list(false);
}

void PublicRoomDirectory::setSearchText(const QString &text) {
  if (text == m_search)
    return;
  m_search = text;
  emit searchTextChanged();
  // Starting the running timer again begins the delay anew, so only the text left after a pause in
  // typing is searched.
  m_searchTimer.start();
}

void PublicRoomDirectory::setStatus(const QString &s) {
  m_status = s;
  // Sent without comparing, since list(true) can set "ready" again while m_loadingMore has
  // changed.
  emit statusChanged();
}

QString PublicRoomDirectory::errorText() const {
  // Names m_failedServer, the server that was asked, and not the one selected now.
  if (m_status != QLatin1String("error"))
    return QString();
  return i18n::t(QStringLiteral("groups.load_failed"), "Failed to load groups from {{server}}",
                 {{QStringLiteral("server"), m_failedServer}});
}

QString PublicRoomDirectory::emptyTitle() const {
  return i18n::t(QStringLiteral("groups.no_groups_found"), "No groups found");
}

QString PublicRoomDirectory::emptyHint() const {
  // Goes by the search that was applied, not by text still waiting for the timer.
  if (!m_appliedSearch.isEmpty())
    return i18n::t(QStringLiteral("groups.try_different_search"), "Try different search");
  return i18n::t(QStringLiteral("groups.no_groups_on"), "No groups on {{server}}", {{QStringLiteral("server"), m_server}});
}

void PublicRoomDirectory::refresh() {
  // The typed text is applied at once here, so the pending delay has nothing left to do.
  m_searchTimer.stop();
  m_appliedSearch = m_search.trimmed();
  list(false);
}

void PublicRoomDirectory::loadMore() {
  // A second call during a running listing would raise the generation and throw away the answer
  // that is on its way.
  if (!hasMore() || m_loadingMore || m_status == QLatin1String("loading"))
    return;
  list(true);
}

void PublicRoomDirectory::list(bool more) {
  if (!m_client) {
    m_listWanted = !more;
    return;
  }
  const int generation = ++m_generation;
  QJsonObject body{{QStringLiteral("limit"), PUBLIC_ROOMS_PAGE}};
  if (!m_appliedSearch.isEmpty())
    body.insert(QStringLiteral("filter"), QJsonObject{{QStringLiteral("generic_search_term"), m_appliedSearch}});
  // The token continues one listing of one server and search. That is why a fresh listing clears
  // it along with the rows.
  if (more)
    body.insert(QStringLiteral("since"), m_nextBatch);
  else {
    beginResetModel();
    m_rows.clear();
    m_nextBatch.clear();
    endResetModel();
  }
  m_loadingMore = more;
  setStatus(more ? QStringLiteral("ready") : QStringLiteral("loading"));
  // Copied, because m_server may have changed by the time the answer is handled.
  const QString server = m_server;
  QPointer<PublicRoomDirectory> self(this);
  // The own server is passed as an empty name, any other by its name.
  m_client->publicRooms(body, server == m_own ? QString() : server, [self, generation, more, server](Result<QJsonObject> r) {
    // Only the newest listing counts: a slow answer for an older search is dropped.
    if (!self || generation != self->m_generation)
      return;
    self->m_loadingMore = false;
    if (!r) {
      qWarning().noquote() << "[PublicRooms] Failed to load the directory of" << server << ":" << r.error().message;
      // A failed further page keeps the rows, the "ready" status and the token, so loadMore() can
      // try the same page again. Only a failed first page becomes an error.
      if (more) {
        emit self->statusChanged();
        return;
      }
      self->m_failedServer = server;
      self->setStatus(QStringLiteral("error"));
      return;
    }
    const QVector<PublicRoom> rows = filterPublicRooms(r.value().value(QLatin1String("chunk")).toArray());
    self->m_nextBatch = r.value().value(QLatin1String("next_batch")).toString();
    // Filtering may leave nothing, and beginInsertRows() does not accept a last row before the
    // first. With 20 rows held and 18 new ones the range is 20 to 37.
    if (!rows.isEmpty()) {
      const int first = int(self->m_rows.size());
      self->beginInsertRows({}, first, first + int(rows.size()) - 1);
      self->m_rows += rows;
      self->endInsertRows();
    }
    self->setStatus(QStringLiteral("ready"));
  });
}

// Returns true when no request is needed: the text is blank, already listed, or malformed, the
// last with m_addError set. Returns false when a probe starts, and also when there is no client or
// another probe is running. The result of a probe is announced later by addStateChanged().
bool PublicRoomDirectory::addServer(const QString &typed) {
  const QString trimmed = typed.trimmed().toLower();
  if (trimmed.isEmpty() || servers().contains(trimmed))
    return true;
  const QString name = normaliseServerName(trimmed);
  if (name.isEmpty()) {
    m_addError = i18n::t(QStringLiteral("groups.connect_failed"), "Cannot connect to server: {{server}}",
                         {{QStringLiteral("server"), trimmed}});
    emit addStateChanged();
    return true;
  }
  if (!m_client || m_adding)
    return false;
  m_adding = true;
  m_addError.clear();
  emit addStateChanged();
  matrix::ApiRequest req;
  req.method = "GET";
  req.path = QStringLiteral("/_matrix/client/v3/publicRooms");
  req.query.addQueryItem(QStringLiteral("server"), name);
  // One room is enough, as only success or failure of the answer counts.
  req.query.addQueryItem(QStringLiteral("limit"), QStringLiteral("1"));
  QPointer<PublicRoomDirectory> self(this);
  m_client->api()->request(req, [self, name](Result<QJsonObject> r) {
    if (!self)
      return;
    self->m_adding = false;
    if (!r) {
      self->m_addError = i18n::t(QStringLiteral("groups.connect_failed"), "Cannot connect to server: {{server}}",
                                 {{QStringLiteral("server"), name}});
      emit self->addStateChanged();
      return;
    }
    // Added before selectServer() is called, which would otherwise ignore the name as unknown.
    self->m_added << name;
    saveAddedServers(self->m_added);
    emit self->serversChanged();
    emit self->addStateChanged();
    self->selectServer(name);
  });
  return false;
}

void PublicRoomDirectory::removeServer(const QString &server) {
  // Only servers the user added can go; own and built-in names are not in this list unless added
  // too.
  if (!m_added.removeOne(server))
    return;
  saveAddedServers(m_added);
  emit serversChanged();
  if (m_server == server) {
    // Emptied so that selectServer() does not take the own server for the current one and return
    // early.
    m_server = QString();
    selectServer(m_own);
  }
}

void PublicRoomDirectory::clearAddError() {
  if (m_addError.isEmpty())
    return;
  m_addError.clear();
  emit addStateChanged();
}

void PublicRoomDirectory::join(const QString &roomIdOrAlias) {
  if (!m_client || roomIdOrAlias.isEmpty())
    return;
  QPointer<PublicRoomDirectory> self(this);
  m_client->joinRoom(roomIdOrAlias, {}, [self](Result<QJsonObject> r) {
    if (!self)
      return;
    if (!r) {
      qWarning().noquote() << "[PublicRooms] Failed to join:" << r.error().message;
      emit self->joinFailed(helpers::toFriendlyErrorMessage(
          r.error(), i18n::t(QStringLiteral("groups.join_failed"), "Failed to join group")));
      return;
    }
    // Taken from the answer, since the caller may have joined by alias.
    const QString roomId = r.value().value(QLatin1String("room_id")).toString();
    const int n = int(self->m_rows.size());
    // The rows hold no joined flag of their own, so views are told to ask data() again for these
    // roles.
    if (n > 0)
      emit self->dataChanged(self->index(0), self->index(n - 1), {JoinedRole, RoleRole});
    emit self->joined(roomId);
  });
}

} // namespace hv::im
