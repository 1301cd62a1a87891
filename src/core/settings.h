// The local preferences record ("hv_web_settings" in the KvStore), its defaults, the one-time
// migration of the older "settings" record, and the settings store with per-field signals.
#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>

namespace hv {

class KvStore;

enum class MessageLayout { Modern = 0, Compact = 1, Bubble = 2 };

inline constexpr const char *SETTINGS_KEY = "hv_web_settings";
inline constexpr const char *LEGACY_SETTINGS_KEY = "settings";

// Type, name, default of every field, in record order.
#define HV_SETTINGS_FIELDS(X)                                                                                  \
  X(bool, monochromeMode, false)                                                                               \
  X(QString, themeMode, QStringLiteral("dark"))                                                                \
  X(int, pageZoom, 100)                                                                                        \
  X(bool, hideActivity, false)                                                                                 \
  X(int, memberSortIndex, 0)                                                                                   \
  X(int, messageLayout, 0)                                                                                     \
  X(bool, hideMembershipUpdates, false)                                                                        \
  X(bool, hideProfileUpdates, true)                                                                            \
  X(bool, showHiddenEvents, false)                                                                             \
  X(bool, classicUsernameColors, false)                                                                        \
  X(bool, showNotifications, true)                                                                             \
  X(bool, notificationSounds, true)                                                                            \
  X(bool, notificationPreview, true)                                                                           \
  X(bool, use24HourClock, false)                                                                               \
  X(QString, dateFormat, QStringLiteral("D MMM YYYY"))                                                         \
  X(bool, sendOnEnter, true)                                                                                   \
  X(bool, showTypingIndicator, true)                                                                           \
  X(bool, showReadReceipts, true)                                                                              \
  X(bool, sharePresence, true)

struct Settings {
#define HV_SETTINGS_MEMBER(type, name, def) type name = def;
  HV_SETTINGS_FIELDS(HV_SETTINGS_MEMBER)
#undef HV_SETTINGS_MEMBER
  // Fields this version does not know (written by a newer one); kept so a write loses nothing.
  QJsonObject unknownFields;

  // Merged over the defaults: a missing field, or one of the wrong type, takes its default.
  static Settings fromJson(const QJsonObject &object);
  QJsonObject toJson() const;
  bool operator==(const Settings &other) const;
  static QStringList fieldNames();
};

// Legacy name -> current name.
const QHash<QString, QString> &LEGACY_SETTINGS_FIELD_NAMES();

// The stored record merged over the defaults; runs the legacy migration once.
Settings getSettings(KvStore &store);
Settings getSettings();
void setSettings(KvStore &store, const Settings &settings);
void setSettings(const Settings &settings);

// Holds the current record (read once at start) and notifies each field's subscribers.
class SettingsStore : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool monochromeMode READ monochromeMode NOTIFY monochromeModeChanged)
  Q_PROPERTY(QString themeMode READ themeMode NOTIFY themeModeChanged)
  Q_PROPERTY(int pageZoom READ pageZoom NOTIFY pageZoomChanged)
  Q_PROPERTY(bool hideActivity READ hideActivity NOTIFY hideActivityChanged)
  Q_PROPERTY(int memberSortIndex READ memberSortIndex NOTIFY memberSortIndexChanged)
  Q_PROPERTY(int messageLayout READ messageLayout NOTIFY messageLayoutChanged)
  Q_PROPERTY(bool hideMembershipUpdates READ hideMembershipUpdates NOTIFY hideMembershipUpdatesChanged)
  Q_PROPERTY(bool hideProfileUpdates READ hideProfileUpdates NOTIFY hideProfileUpdatesChanged)
  Q_PROPERTY(bool showHiddenEvents READ showHiddenEvents NOTIFY showHiddenEventsChanged)
  Q_PROPERTY(bool classicUsernameColors READ classicUsernameColors NOTIFY classicUsernameColorsChanged)
  Q_PROPERTY(bool showNotifications READ showNotifications NOTIFY showNotificationsChanged)
  Q_PROPERTY(bool notificationSounds READ notificationSounds NOTIFY notificationSoundsChanged)
  Q_PROPERTY(bool notificationPreview READ notificationPreview NOTIFY notificationPreviewChanged)
  Q_PROPERTY(bool use24HourClock READ use24HourClock NOTIFY use24HourClockChanged)
  Q_PROPERTY(QString dateFormat READ dateFormat NOTIFY dateFormatChanged)
  Q_PROPERTY(bool sendOnEnter READ sendOnEnter NOTIFY sendOnEnterChanged)
  Q_PROPERTY(bool showTypingIndicator READ showTypingIndicator NOTIFY showTypingIndicatorChanged)
  Q_PROPERTY(bool showReadReceipts READ showReadReceipts NOTIFY showReadReceiptsChanged)
  Q_PROPERTY(bool sharePresence READ sharePresence NOTIFY sharePresenceChanged)

public:
  // The store of the profile's KvStore.
  static SettingsStore &instance();
  explicit SettingsStore(KvStore &kv, QObject *parent = nullptr);

  const Settings &settings() const { return m_settings; }
  // Writes the whole record and notifies the subscribers of every field that changed.
  void updateSettings(const Settings &settings);
  // One field: reads the newest record, replaces the field, updates the whole record.
  template <typename T> void setSetting(T Settings::*field, T value) {
    Settings next = m_settings;
    next.*field = std::move(value);
    updateSettings(next);
  }
  template <typename T> void setSetting(T Settings::*field, const std::function<T(const T &)> &update) {
    Settings next = m_settings;
    next.*field = update(m_settings.*field);
    updateSettings(next);
  }
  // For views: the field by name. Unknown names and values of the wrong type are refused.
  Q_INVOKABLE bool setSetting(const QString &name, const QVariant &value);

#define HV_SETTINGS_GETTER(type, name, def)                                                                    \
  type name() const { return m_settings.name; }
  HV_SETTINGS_FIELDS(HV_SETTINGS_GETTER)
#undef HV_SETTINGS_GETTER

signals:
  void settingsChanged();
  void monochromeModeChanged();
  void themeModeChanged();
  void pageZoomChanged();
  void hideActivityChanged();
  void memberSortIndexChanged();
  void messageLayoutChanged();
  void hideMembershipUpdatesChanged();
  void hideProfileUpdatesChanged();
  void showHiddenEventsChanged();
  void classicUsernameColorsChanged();
  void showNotificationsChanged();
  void notificationSoundsChanged();
  void notificationPreviewChanged();
  void use24HourClockChanged();
  void dateFormatChanged();
  void sendOnEnterChanged();
  void showTypingIndicatorChanged();
  void showReadReceiptsChanged();
  void sharePresenceChanged();

private:
  KvStore &m_kv;
  Settings m_settings;
};

} // namespace hv
