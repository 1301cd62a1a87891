// The public group directory: which directory servers are offered (the own server, two
// built-in ones and the user's added servers, stored locally), searching one of them with a
// 300 ms pause after typing, paging with "Load more", and the rows shown (no spaces, nothing
// marked "nsfw").
#pragma once

#include <QAbstractListModel>
#include <QJsonArray>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>

namespace hv::matrix {
class Client;
}

namespace hv::im {

inline constexpr const char *PUBLIC_ROOM_SERVERS_KEY = "hv_web_public_room_servers";
inline constexpr int PUBLIC_ROOMS_PAGE = 30;
inline constexpr int PUBLIC_ROOM_SEARCH_DELAY_MS = 300;
inline constexpr int PUBLIC_ROOM_NAME_MAX = 60;

struct PublicRoom {
  QString roomId;
  QString name; // name, else alias, else "" (the view shows "Unnamed"); cut to 60 + "..."
  QString alias;
  QString topic;
  QString avatarUrl;
  int memberCount = 0;
  bool worldReadable = false;
  bool operator==(const PublicRoom &o) const = default;
};

// The directory answer's rows without spaces (any room_type) and without rooms whose name or
// topic contains "nsfw" in any letter case. A missing chunk is empty.
QVector<PublicRoom> filterPublicRooms(const QJsonArray &chunk);
// Trimmed and lower-cased; "" when it is not a server name (host, optional port), so typed
// text never reaches a request unchecked.
QString normaliseServerName(const QString &typed);
// Own server first (once), then the built-in ones, then the added ones; duplicates once.
QStringList directoryServers(const QString &ownServer, const QStringList &builtIn, const QStringList &added);
// The built-in directory servers: the service's own homeserver and the Matrix network's main one.
QStringList builtInDirectoryServers();
// A name under the domains reserved for examples and tests (example.org, .test, .invalid, ...):
// what a build leaves in its settings when no real service server was configured.
bool isPlaceholderServerName(const QString &name);
// The added servers from the local store (a JSON list of strings; anything else is empty).
QStringList loadAddedServers();
void saveAddedServers(const QStringList &servers);

class PublicRoomDirectory : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(QStringList servers READ servers NOTIFY serversChanged)
  Q_PROPERTY(QString ownServer READ ownServer NOTIFY serversChanged)
  Q_PROPERTY(QString server READ server WRITE selectServer NOTIFY serverChanged)
  Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
  // "idle", "loading", "ready", "error"
  Q_PROPERTY(QString status READ status NOTIFY statusChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY statusChanged)
  Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY statusChanged)
  Q_PROPERTY(QString emptyHint READ emptyHint NOTIFY statusChanged)
  Q_PROPERTY(bool hasMore READ hasMore NOTIFY statusChanged)
  Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY statusChanged)
  Q_PROPERTY(bool adding READ adding NOTIFY addStateChanged)
  Q_PROPERTY(QString addError READ addError NOTIFY addStateChanged)
  Q_PROPERTY(int count READ count NOTIFY statusChanged)

public:
  enum Role { RoomIdRole = Qt::UserRole + 1, NameRole, AliasRole, TopicRole, AvatarUrlRole, MemberCountRole,
              WorldReadableRole, JoinedRole, RoleRole };

  explicit PublicRoomDirectory(QObject *parent = nullptr);
  void setClient(matrix::Client *client);

  int rowCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  Q_INVOKABLE QVariantMap get(int row) const;

  QStringList servers() const;
  QString ownServer() const { return m_own; }
  QString server() const { return m_server; }
  void selectServer(const QString &server);
  QString searchText() const { return m_search; }
  void setSearchText(const QString &text);
  QString status() const { return m_status; }
  QString errorText() const;
  QString emptyTitle() const;
  QString emptyHint() const;
  bool hasMore() const { return !m_nextBatch.isEmpty(); }
  bool loadingMore() const { return m_loadingMore; }
  bool adding() const { return m_adding; }
  QString addError() const { return m_addError; }
  int count() const { return int(m_rows.size()); }
  bool isAddedServer(const QString &server) const { return m_added.contains(server); }

  // Starts the listing of the current server (the view calls it when the tab opens).
  Q_INVOKABLE void refresh();
  Q_INVOKABLE void loadMore();
  // Probes the typed server and adds, stores and selects it; true when it was handled without
  // a request (empty, already listed, or not a server name).
  Q_INVOKABLE bool addServer(const QString &typed);
  Q_INVOKABLE void removeServer(const QString &server);
  Q_INVOKABLE bool isRemovable(const QString &server) const { return isAddedServer(server); }
  Q_INVOKABLE void clearAddError();
  // Joins by alias, else room ID; `joined(roomId)` or `joinFailed(message)` follows.
  Q_INVOKABLE void join(const QString &roomIdOrAlias);

signals:
  void serversChanged();
  void serverChanged();
  void searchTextChanged();
  void statusChanged();
  void addStateChanged();
  void joined(const QString &roomId);
  void joinFailed(const QString &message);

private:
  void list(bool more);
  void setStatus(const QString &s);

  QPointer<matrix::Client> m_client;
  QString m_own;
  QStringList m_added;
  QString m_server;
  QString m_search;        // as typed
  QString m_appliedSearch; // trimmed, after the pause
  QTimer m_searchTimer;
  QVector<PublicRoom> m_rows;
  QString m_nextBatch;
  QString m_status = QStringLiteral("idle");
  QString m_failedServer;
  bool m_loadingMore = false;
  bool m_listWanted = false;
  int m_generation = 0;
  bool m_adding = false;
  QString m_addError;
};

} // namespace hv::im
