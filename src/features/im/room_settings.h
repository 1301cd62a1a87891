// The room-settings panel's state for one room: profile (name, description, picture), access
// (join rule, guest access, history visibility, encryption), the room's address, whether it is
// listed in the server's directory, the power levels of the common actions, and the members.
// Every change is one state event (or one directory request) sent at once; what the panel shows
// is what the room state says. Bad input is refused before anything is sent.
#pragma once

#include "features/im/power_level_tags.h"
#include "features/im/room_permissions.h"
#include "features/im/room_store_view.h"

#include <QJsonObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace hv::im {

inline constexpr qint64 ROOM_AVATAR_MAX_BYTES = 5 * 1024 * 1024;
// A state event's content must fit the server's event size with room to spare.
inline constexpr int STATE_CONTENT_MAX_BYTES = 60000;
inline constexpr int SETTINGS_MEMBERS_SHOWN = 20;

// The full alias for a typed address: "trip" or "#trip" on the own server, or "#trip:server"
// as typed; "" when it cannot be an address (empty, white space, a second ':' or '#').
QString roomAliasFor(const QString &typed, const QString &ownServer);
// The power-levels content with one field replaced (everything else as it was).
QJsonObject withPowerLevelField(const QJsonObject &content, const QString &field, int value);
// The level the permissions tab counts for the user: their entry, else users_default, else 0.
int permissionsEditorLevel(const PowerLevels &levels, const QString &userId);
// The current value of one of the five editable fields.
int powerLevelField(const PowerLevels &levels, const QString &field);
// Why the user may not set `field` to `value` ("" when they may): nobody sets a level above
// their own, nor changes one that is above it.
QString powerLevelRefusal(const PowerLevels &levels, int ownLevel, const QString &field, int value);
// Why a picked file cannot be a room picture ("" when it can): not an image, or too large.
QString avatarFileRefusal(const QString &path, qint64 maxBytes = ROOM_AVATAR_MAX_BYTES);
// Members for the settings: joined first, then invited (each in the room's order).
QVariantList settingsMemberRows(const matrix::Room &room, const matrix::Client *client, const QString &ownUserId);

class RoomSettingsState : public RoomStoreView {
  Q_OBJECT
  Q_PROPERTY(QString roomId READ roomId WRITE setRoomId NOTIFY roomIdChanged)
  Q_PROPERTY(bool known READ known NOTIFY changed)
  Q_PROPERTY(bool isDirect READ isDirect NOTIFY changed)
  Q_PROPERTY(QString name READ name NOTIFY changed)
  Q_PROPERTY(QString roomName READ roomName NOTIFY changed)
  Q_PROPERTY(QString topic READ topic NOTIFY changed)
  Q_PROPERTY(QString avatarUrl READ avatarUrl NOTIFY changed)
  Q_PROPERTY(int memberCount READ memberCount NOTIFY changed)
  Q_PROPERTY(bool canEditName READ canEditName NOTIFY changed)
  Q_PROPERTY(bool canEditTopic READ canEditTopic NOTIFY changed)
  Q_PROPERTY(bool canEditAvatar READ canEditAvatar NOTIFY changed)
  Q_PROPERTY(QString joinRule READ joinRule NOTIFY changed)
  Q_PROPERTY(bool canChangeJoinRule READ canChangeJoinRule NOTIFY changed)
  Q_PROPERTY(bool guestsCanJoin READ guestsCanJoin NOTIFY changed)
  Q_PROPERTY(bool canChangeGuestAccess READ canChangeGuestAccess NOTIFY changed)
  Q_PROPERTY(QString historyVisibility READ historyVisibility NOTIFY changed)
  Q_PROPERTY(bool canChangeHistory READ canChangeHistory NOTIFY changed)
  Q_PROPERTY(bool encrypted READ encrypted NOTIFY changed)
  Q_PROPERTY(bool canEnableEncryption READ canEnableEncryption NOTIFY changed)
  Q_PROPERTY(QString canonicalAlias READ canonicalAlias NOTIFY changed)
  Q_PROPERTY(bool canChangeAlias READ canChangeAlias NOTIFY changed)
  Q_PROPERTY(QString ownServer READ ownServer NOTIFY changed)
  Q_PROPERTY(bool published READ published NOTIFY directoryChanged)
  Q_PROPERTY(QString directoryError READ directoryError NOTIFY directoryChanged)
  // Levels of the five editable fields: users_default, events_default, invite, kick, ban.
  Q_PROPERTY(QVariantMap levels READ levels NOTIFY changed)
  Q_PROPERTY(bool canEditPermissions READ canEditPermissions NOTIFY changed)
  Q_PROPERTY(int ownLevel READ ownLevel NOTIFY changed)
  Q_PROPERTY(QVariantList members READ members NOTIFY changed)
  // The member tags' icons: {level (100, 50), name, text (an emoji), image (a custom emoji)}.
  Q_PROPERTY(QVariantList tagIcons READ tagIcons NOTIFY changed)
  Q_PROPERTY(bool canEditTagIcons READ canEditTagIcons NOTIFY changed)
  // Changes on their way, by name ("join_rule", "history", "guest_access", "encryption",
  // "alias", "directory", "profile", or a power-level field).
  Q_PROPERTY(QVariantMap pending READ pending NOTIFY pendingChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)

public:
  explicit RoomSettingsState(QObject *parent = nullptr);

  QString roomId() const { return m_roomId; }
  void setRoomId(const QString &id);

  bool known() const { return m_known; }
  bool isDirect() const { return m_isDirect; }
  QString name() const { return m_name; }
  QString roomName() const { return m_roomName; }
  QString topic() const { return m_topic; }
  QString avatarUrl() const { return m_avatarUrl; }
  int memberCount() const { return m_memberCount; }
  bool canEditName() const { return m_canName; }
  bool canEditTopic() const { return m_canTopic; }
  bool canEditAvatar() const { return m_canAvatar; }
  QString joinRule() const { return m_joinRule; }
  bool canChangeJoinRule() const { return m_canJoinRule; }
  bool guestsCanJoin() const { return m_guests; }
  bool canChangeGuestAccess() const { return m_canGuests; }
  QString historyVisibility() const { return m_history; }
  bool canChangeHistory() const { return m_canHistory; }
  bool encrypted() const { return m_encrypted; }
  bool canEnableEncryption() const { return m_canEncrypt; }
  QString canonicalAlias() const { return m_alias; }
  bool canChangeAlias() const { return m_canAlias; }
  QString ownServer() const;
  bool published() const { return m_published; }
  QString directoryError() const { return m_directoryError; }
  QVariantMap levels() const { return m_levels; }
  bool canEditPermissions() const { return m_canPermissions; }
  int ownLevel() const { return m_ownLevel; }
  QVariantList members() const { return m_members; }
  QVariantList tagIcons() const { return m_tagIcons; }
  bool canEditTagIcons() const { return m_canTagIcons; }
  QVariantMap pending() const { return m_pending; }
  QString errorText() const { return m_error; }

  Q_INVOKABLE bool setJoinRule(const QString &rule);
  Q_INVOKABLE bool setGuestsCanJoin(bool canJoin);
  Q_INVOKABLE bool setHistoryVisibility(const QString &visibility);
  // Irreversible: the view asks first.
  Q_INVOKABLE bool enableEncryption();
  // Gives the room the address (creating the alias, then naming it the canonical one); "" takes
  // the canonical address away (and deletes that alias).
  Q_INVOKABLE bool setAddress(const QString &typed);
  Q_INVOKABLE bool setPublished(bool published);
  Q_INVOKABLE bool setPowerLevel(const QString &field, int value);
  // The icon of the tag at `level` (100 or 50): an emoji, a custom emoji's mxc URI, or "" to
  // remove it. Refused without permission, for another level or a key that is no icon.
  Q_INVOKABLE bool setTagIcon(int level, const QString &key);
  // Saves the edited profile: `avatarChoice` "keep", "new" (the file at `avatarFile`) or
  // "remove". Every check runs before the first request; `profileSaved` ends edit mode.
  Q_INVOKABLE bool saveProfile(const QString &name, const QString &topic, const QString &avatarChoice,
                               const QUrl &avatarFile);
  Q_INVOKABLE QString avatarRefusal(const QUrl &file) const;
  Q_INVOKABLE void copyText(const QString &text) const;
  Q_INVOKABLE void clearError();

signals:
  void roomIdChanged();
  void changed();
  void directoryChanged();
  void pendingChanged();
  void errorTextChanged();
  void profileSaved();

protected:
  void bindClient(matrix::Client *client) override;
  void storeChanged() override { open(); }

private:
  void open();
  void recompute();
  void loadDirectory();
  void setPending(const QString &key, bool on);
  void setError(const QString &text);
  void sendState(const QString &pendingKey, const QString &type, const QJsonObject &content);
  void saveProfileSteps(QString name, QString topic, QString avatarChoice, QString mxc);
  void sendProfileStep(int index);

  QString m_roomId;
  bool m_known = false, m_isDirect = false, m_canName = false, m_canTopic = false, m_canAvatar = false;
  bool m_canJoinRule = false, m_guests = false, m_canGuests = false, m_canHistory = false, m_encrypted = false;
  bool m_canEncrypt = false, m_canAlias = false, m_published = false, m_canPermissions = false, m_canTagIcons = false;
  QString m_name, m_roomName, m_topic, m_avatarUrl, m_joinRule, m_history, m_alias, m_directoryError, m_error;
  int m_memberCount = 0, m_ownLevel = 0;
  QVariantMap m_levels, m_pending;
  QVariantList m_members, m_tagIcons;
  quint64 m_generation = 0;
  bool m_membersRequested = false;
  // The profile save's events still to send, in order.
  QList<QPair<QString, QJsonObject>> m_profileSteps;
};

} // namespace hv::im
