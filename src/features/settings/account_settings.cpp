/*
 * Supplies the settings pages with the profile, the blocked users, presence sharing, storage
 * figures and the lookup of page files. setClient() connects to the client and then fills the
 * blocked list and the profile; later changes of the list come in with the sync. Profile and
 * unblock writes go to the server first, and the member shown to the views changes only after a
 * good answer. While such a write is under way, a flag or list entry turns a second one away. The
 * free functions hold the calculations and use no object state.
 */
#include "features/settings/account_settings.h"

#include "core/client_config.h"
#include "core/logger.h"
#include "core/profile.h"
#include "core/settings.h"
#include "features/media/media_cache.h"
#include "features/media/media_url.h"
#include "features/media/upload.h"
#include "matrix/client.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QStorageInfo>
#include <algorithm>

namespace hv::settings {

namespace {

const log::PlainLogger &logger() {
  static const auto l = log::createLogger(QStringLiteral("Settings"));
  return l;
}

const QString IGNORED_USER_LIST = QStringLiteral("m.ignored_user_list");
const QString IGNORED_USERS = QStringLiteral("ignored_users");

// Walks the whole tree before returning, hidden files included. Symbolic links are skipped so that
// their targets are not counted, and a directory that does not exist gives 0.
qint64 directorySize(const QString &dir) {
  qint64 total = 0;
  QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    total += it.fileInfo().size();
  }
  return total;
}

} // namespace

// An empty answer means the picture is accepted. The type is checked before the size, and a file
// of exactly the limit still passes.
QString avatarRefusal(const QString &mimeType, qint64 size) {
  if (!mimeType.startsWith(QLatin1String("image/")))
    return QStringLiteral("type");
  if (size > MAX_AVATAR_BYTES)
    return QStringLiteral("size");
  return QString();
}

QString formatStorageSize(qint64 bytes) {
  if (bytes <= 0)
    return QStringLiteral("0 B");
  static const char *units[] = {"B", "KB", "MB", "GB"};
  double value = double(bytes);
  int unit = 0;
  // 1536 bytes are divided once and give "1.5 KB"; 1048576 are divided twice and give "1 MB", with
  // the ".0" cut off below. Stopping at index 3 keeps the unit inside the table, so larger amounts
  // stay in GB, such as "2048 GB".
  while (value >= 1024.0 && unit < 3) {
    value /= 1024.0;
    ++unit;
  }
  QString n = QString::number(value, 'f', 1);
  if (n.endsWith(QLatin1String(".0")))
    n.chop(2);
  return n + QLatin1Char(' ') + QLatin1String(units[unit]);
}

int storagePercent(qint64 used, qint64 quota) {
  if (quota <= 0 || used <= 0)
    return 0;
  // Adding half the quota rounds to the nearest whole number: 2 of 3 gives (200 + 1) / 3 = 67, and
  // 1 of 3 gives 101 / 3 = 33. The cap below holds the result at 100 when more is used than the
  // quota.
  const qint64 p = (used * 100 + quota / 2) / quota;
  return int(std::min<qint64>(p, 100));
}

// The user IDs are the keys of the inner object; a missing or malformed one gives an empty list.
// Qt returns the keys sorted, so two lists of the same users compare equal.
QStringList ignoredUsers(const QJsonObject &content) {
  return content.value(IGNORED_USERS).toObject().keys();
}

QJsonObject withoutIgnoredUser(const QJsonObject &content, const QString &userId) {
  // Starts from a copy because writing account data replaces the whole content; other fields in it
  // would otherwise be lost.
  QJsonObject out = content;
  QJsonObject users = content.value(IGNORED_USERS).toObject();
  users.remove(userId);
  out.insert(IGNORED_USERS, users);
  return out;
}

AccountSettings::AccountSettings(QObject *parent) : QObject(parent) {}



matrix::Client *AccountSettings::client() const { return m_client; }

void AccountSettings::setClient(matrix::Client *client) {
  if (client == m_client)
    return;
  if (m_client)
    disconnect(m_client, nullptr, this, nullptr);
  m_client = client;
  if (client)
    connect(client, &matrix::Client::changesApplied, this, [this](const matrix::ChangeSet &cs) {
      // The change set only tells that the list changed; its content is read from the client, so
      // one matching entry is enough.
      for (const auto &entry : cs.accountData)
        if (entry.first == IGNORED_USER_LIST) {
          readIgnoredUsers();
          return;
        }
    });
  emit clientChanged();
  // Also runs without a client, which empties the list of the former account.
  readIgnoredUsers();
  loadProfile();
}

QString AccountSettings::userId() const { return m_client ? m_client->userId() : QString(); }

QString AccountSettings::homeserverUrl() const { return m_client ? m_client->api()->baseUrl() : QString(); }

QString AccountSettings::serverName() const {
  const QString id = userId();
  // Cuts at the first colon, so a port stays in the name: "@a:host:8448" gives "host:8448". An ID
  // without a colon gives an empty name.
  const int colon = id.indexOf(QLatin1Char(':'));
  return colon < 0 ? QString() : id.mid(colon + 1);
}

QString AboutInfo::name() const { return APP_CONFIG.name; }
QString AboutInfo::version() const { return APP_CONFIG.version; }
QString AboutInfo::landingUrl() const { return URLS_CONFIG().ECOSYSTEM.LANDING; }
QString AboutInfo::hvCoreUrl() const { return URLS_CONFIG().ECOSYSTEM.HV_CORE; }
QString AboutInfo::clientsUrl() const { return URLS_CONFIG().ECOSYSTEM.CLIENTS; }
QString AboutInfo::developerUrl() const { return URLS_CONFIG().DEVELOPER_URL; }
QString AboutInfo::hubUrl() const { return URLS_CONFIG().HUB_URL; }

void AccountSettings::readIgnoredUsers() {
  const QStringList next = m_client ? ignoredUsers(m_client->accountData(IGNORED_USER_LIST)) : QStringList();
  // Keeps the views quiet when nothing changed, as with the sync echo of an unblock whose row is
  // already gone.
  if (next == m_blocked)
    return;
  m_blocked = next;
  emit blockedUsersChanged();
}

void AccountSettings::loadProfile() {
  if (!m_client)
    return;
  QPointer<AccountSettings> self(this);
  // Kept for the callback: if the account has changed by the time the answer comes, the profile
  // belongs to someone else and is dropped.
  const QString own = m_client->userId();
  m_client->getProfile(own, [self, own](Result<QJsonObject> r) {
    if (!self || !self->m_client || self->m_client->userId() != own)
      return;
    if (!r) {
      logger().warn(QStringLiteral("Failed to load the profile: ") + r.error().message);
      return;
    }
    QString avatar = r.value().value(QLatin1String("avatar_url")).toString();
    // An address that does not parse as a Matrix media URI is treated as no picture.
    if (!media::parseMxc(avatar))
      avatar.clear();
    self->m_displayName = r.value().value(QLatin1String("displayname")).toString();
    self->m_avatarUrl = avatar;
    emit self->profileChanged();
  });
}

void AccountSettings::unblock(const QString &userId) {
  if (!m_client || m_unblocking.contains(userId) || !m_blocked.contains(userId))
    return;
  // Marks the row as busy and turns away a repeated call for the same user until the server
  // answers.
  m_unblocking.append(userId);
  emit blockedUsersChanged();
  QPointer<AccountSettings> self(this);
  const QJsonObject content = withoutIgnoredUser(m_client->accountData(IGNORED_USER_LIST), userId);
  m_client->setAccountData(IGNORED_USER_LIST, content, [self, userId](Result<QJsonObject> r) {
    if (!self)
      return;
    // Removed on success and failure alike, so a failed unblock can be tried again.
    self->m_unblocking.removeAll(userId);
    if (r)
      // The sync echo confirms it; the row goes now.
      self->m_blocked.removeAll(userId);
    else
      logger().warn(QStringLiteral("Failed to unblock a user: ") + r.error().message);
    emit self->blockedUsersChanged();
  });
}

// The choice is stored even without a client; only the server part needs one.
void AccountSettings::setSharePresence(bool on) {
  SettingsStore::instance().setSetting(&Settings::sharePresence, on);
  if (!m_client)
    return;
  const QString presence = on ? QStringLiteral("online") : QStringLiteral("offline");
  // Sync requests carry a presence of their own, so both are set; otherwise the next sync could
  // bring back the old status.
  m_client->setSyncPresence(presence);
  m_client->setPresence(presence, QString(), [](Result<QJsonObject> r) {
    if (!r)
      logger().warn(QStringLiteral("Failed to set presence: ") + r.error().message);
  });
}

void AccountSettings::saveDisplayName(const QString &name) {
  if (!m_client || m_savingName)
    return;
  m_savingName = true;
  emit busyChanged();
  QPointer<AccountSettings> self(this);
  m_client->setDisplayName(name, [self, name](Result<QJsonObject> r) {
    if (!self)
      return;
    // Lowered before the result is checked, so that a failed save can be repeated. The shown name
    // changes only further down, after the server took it.
    self->m_savingName = false;
    emit self->busyChanged();
    if (!r) {
      logger().warn(QStringLiteral("Failed to save the display name: ") + r.error().message);
      return;
    }
    self->m_displayName = name;
    emit self->profileChanged();
    emit self->profileSaved();
  });
}

// An empty answer means the upload has begun, not that it is finished; its success is told by
// profileSaved, a later failure only by the log and the end of the busy state. The checks come
// before the flag is raised, so an early return has nothing to undo.
QString AccountSettings::uploadAvatar(const QUrl &file) {
  if (!m_client || m_uploadingAvatar)
    return QStringLiteral("busy");
  const QString path = file.isLocalFile() ? file.toLocalFile() : file.toString();
  const QFileInfo info(path);
  const QString type = QMimeDatabase().mimeTypeForFile(info).name();
  // Anything that is not a regular file, such as a folder, is refused as "type" without looking at
  // its size.
  const QString refusal = info.isFile() ? avatarRefusal(type, info.size()) : QStringLiteral("type");
  if (!refusal.isEmpty()) {
    logger().warn(QStringLiteral("Profile picture ignored (%1): %2 bytes of %3").arg(refusal).arg(info.size()).arg(type));
    return refusal;
  }
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    logger().warn(QStringLiteral("Profile picture could not be read"));
    return QStringLiteral("read");
  }
  // Read at most one byte past the limit: a file that grew after the check is still refused.
  const QByteArray data = f.read(MAX_AVATAR_BYTES + 1);
  if (data.size() > MAX_AVATAR_BYTES)
    return QStringLiteral("size");
  m_uploadingAvatar = true;
  emit busyChanged();
  QPointer<AccountSettings> self(this);
  // Shared by the failed upload and the answer to the profile change, so the busy state ends on
  // either path.
  auto finish = [self] {
    if (!self)
      return;
    self->m_uploadingAvatar = false;
    emit self->busyChanged();
  };
  media::UploadOptions options;
  options.name = info.fileName();
  options.type = type;
  options.onError = [finish](Error e) {
    logger().warn(QStringLiteral("Failed to upload the profile picture: ") + e.message);
    finish();
  };
  // The upload alone changes nothing visible: the profile must still be pointed at the new file,
  // and the busy state lasts until that is answered.
  options.onSuccess = [self, finish](QString mxc) {
    if (!self || !self->m_client)
      return finish();
    self->m_client->setAvatarUrl(mxc, [self, finish, mxc](Result<QJsonObject> r) {
      finish();
      if (!self)
        return;
      if (!r) {
        logger().warn(QStringLiteral("Failed to set the profile picture: ") + r.error().message);
        return;
      }
      self->m_avatarUrl = mxc;
      emit self->profileChanged();
      emit self->profileSaved();
    });
  };
  media::uploadContent(m_client, data, std::move(options));
  return QString();
}

QString AccountSettings::storageText() const {
  return formatStorageSize(m_storageUsed) + QStringLiteral(" / ") + formatStorageSize(m_storageQuota);
}

void AccountSettings::refreshStorage() {
  const QString dir = Profile::directory();
  const QStorageInfo disk(dir);
  const qint64 used = directorySize(dir);
  // The quota is no fixed limit but what is used plus what the disk has free: 2 GB used and 6 GB
  // free give 8 GB, shown as 25 percent. An unreadable disk gives 0, which storagePercent() turns
  // into 0.
  const qint64 quota = disk.isValid() && disk.bytesAvailable() >= 0 ? used + disk.bytesAvailable() : 0;
  if (used == m_storageUsed && quota == m_storageQuota)
    return;
  m_storageUsed = used;
  m_storageQuota = quota;
  emit storageChanged();
}

void AccountSettings::clearCache() {
  // Cleared before measuring, so that the new figures leave out what was removed.
  media::MediaCache::instance().clear();
  refreshStorage();
}

QString AccountSettings::pageSource(const QString &fileName) {
  // Only plain file names of views: nothing outside the view folders can be named.
  static const QRegularExpression valid(QStringLiteral("^[A-Z][A-Za-z0-9]*\\.qml$"));
  if (!valid.match(fileName).hasMatch())
    return QString();
  // The folders are tried in this order, so a name present in both is taken from "settings".
  for (const char *folder : {"settings", "security"}) {
    const QString path = QStringLiteral(":/qml/%1/%2").arg(QLatin1String(folder), fileName);
    // QFile needs the ":/" form while a view loads a URL, so ":/qml/settings/A.qml" is returned as
    // "qrc:/qml/settings/A.qml".
    if (QFile::exists(path))
      return QStringLiteral("qrc") + path;
  }
  return QString();
}

} // namespace hv::settings
