// What the settings screens change on the account or on this installation, beyond the local
// settings record: the blocked-user list (the user's ignore list), presence sharing, the
// profile (display name, picture) and the storage this profile uses. One per settings screen.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace hv::matrix {
class Client;
}

namespace hv::settings {

// Largest picture accepted for the profile: 5 MiB.
inline constexpr qint64 MAX_AVATAR_BYTES = 5LL * 1024 * 1024;

// Why a picked picture is not used ("" when it is): "type" when it is not an image, "size"
// when it is larger than MAX_AVATAR_BYTES.
QString avatarRefusal(const QString &mimeType, qint64 size);

// "0 B", "512 B", "1.5 KB", "12 MB": steps of 1024, at most one decimal, up to GB.
QString formatStorageSize(qint64 bytes);
// The used share in whole percent, capped at 100 (0 without a quota).
int storagePercent(qint64 used, qint64 quota);

// The user IDs of an m.ignored_user_list content, in the order the server wrote them.
QStringList ignoredUsers(const QJsonObject &content);
// The same content without one user (every other field kept).
QJsonObject withoutIgnoredUser(const QJsonObject &content, const QString &userId);

// What the About screen names: the application and the service's addresses (build settings).
class AboutInfo : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString name READ name CONSTANT)
  Q_PROPERTY(QString version READ version CONSTANT)
  Q_PROPERTY(QString landingUrl READ landingUrl CONSTANT)
  Q_PROPERTY(QString hvCoreUrl READ hvCoreUrl CONSTANT)
  Q_PROPERTY(QString clientsUrl READ clientsUrl CONSTANT)
  Q_PROPERTY(QString developerUrl READ developerUrl CONSTANT)
  Q_PROPERTY(QString hubUrl READ hubUrl CONSTANT)

public:
  explicit AboutInfo(QObject *parent = nullptr) : QObject(parent) {}
  QString name() const;
  QString version() const;
  QString landingUrl() const;
  QString hvCoreUrl() const;
  QString clientsUrl() const;
  QString developerUrl() const;
  QString hubUrl() const;
};

class AccountSettings : public QObject {
  Q_OBJECT
  Q_MOC_INCLUDE("matrix/client.h")
  // The running client (a matrix::Client).
  Q_PROPERTY(hv::matrix::Client *client READ client WRITE setClient NOTIFY clientChanged)
  Q_PROPERTY(QString userId READ userId NOTIFY clientChanged)
  // The homeserver's address and the server part of the user ID.
  Q_PROPERTY(QString homeserverUrl READ homeserverUrl NOTIFY clientChanged)
  Q_PROPERTY(QString serverName READ serverName NOTIFY clientChanged)
  Q_PROPERTY(QString displayName READ displayName NOTIFY profileChanged)
  Q_PROPERTY(QString avatarUrl READ avatarUrl NOTIFY profileChanged)
  Q_PROPERTY(bool savingName READ savingName NOTIFY busyChanged)
  Q_PROPERTY(bool uploadingAvatar READ uploadingAvatar NOTIFY busyChanged)
  Q_PROPERTY(QStringList blockedUsers READ blockedUsers NOTIFY blockedUsersChanged)
  Q_PROPERTY(QStringList unblocking READ unblocking NOTIFY blockedUsersChanged)
  Q_PROPERTY(bool storageKnown READ storageKnown NOTIFY storageChanged)
  Q_PROPERTY(qint64 storageUsed READ storageUsed NOTIFY storageChanged)
  Q_PROPERTY(qint64 storageQuota READ storageQuota NOTIFY storageChanged)
  Q_PROPERTY(QString storageText READ storageText NOTIFY storageChanged)
  Q_PROPERTY(int storagePercent READ storagePercentUsed NOTIFY storageChanged)

public:
  explicit AccountSettings(QObject *parent = nullptr);

  matrix::Client *client() const;
  void setClient(matrix::Client *client);

  QString userId() const;
  QString homeserverUrl() const;
  QString serverName() const;
  QString displayName() const { return m_displayName; }
  QString avatarUrl() const { return m_avatarUrl; }
  bool savingName() const { return m_savingName; }
  bool uploadingAvatar() const { return m_uploadingAvatar; }
  QStringList blockedUsers() const { return m_blocked; }
  QStringList unblocking() const { return m_unblocking; }
  bool storageKnown() const { return m_storageQuota > 0; }
  qint64 storageUsed() const { return m_storageUsed; }
  qint64 storageQuota() const { return m_storageQuota; }
  QString storageText() const;
  int storagePercentUsed() const { return storagePercent(m_storageUsed, m_storageQuota); }

  // Writes the ignore list without this user; the row is busy until the server answered.
  Q_INVOKABLE void unblock(const QString &userId);
  // The setting, and at once the presence the client advertises and sets.
  Q_INVOKABLE void setSharePresence(bool on);
  Q_INVOKABLE void saveDisplayName(const QString &name);
  // A picked file: an image of at most 5 MiB is uploaded and becomes the profile's picture;
  // anything else is ignored. Returns the refusal ("" when the upload started).
  Q_INVOKABLE QString uploadAvatar(const QUrl &file);
  // The profile directory's size over the space it may grow into (used + free on its disk).
  Q_INVOKABLE void refreshStorage();
  // Empties the downloaded-media cache only: the session, keys and settings stay.
  Q_INVOKABLE void clearCache();
  // Where a page built as its own component is embedded ("" when this build has none).
  Q_INVOKABLE static QString pageSource(const QString &fileName);

signals:
  void clientChanged();
  void profileChanged();
  void busyChanged();
  void blockedUsersChanged();
  void storageChanged();
  // The display name or picture was changed on the server.
  void profileSaved();

private:
  void loadProfile();
  void readIgnoredUsers();

  QPointer<matrix::Client> m_client;
  QString m_displayName;
  QString m_avatarUrl;
  bool m_savingName = false;
  bool m_uploadingAvatar = false;
  QStringList m_blocked;
  QStringList m_unblocking;
  qint64 m_storageUsed = 0;
  qint64 m_storageQuota = 0;
};

} // namespace hv::settings
