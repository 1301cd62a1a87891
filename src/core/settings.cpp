/*
 * Turns the preferences record into JSON text in the KvStore and back, and tells views which
 * fields changed. The field list macro HV_SETTINGS_FIELDS is expanded here into the name list,
 * reader, writer, comparison, change signals and lookup by name, so a field added to the list
 * reaches all of them; its Q_PROPERTY and its Changed signal still have to be declared by hand in
 * SettingsStore. Reading goes through getSettings, which falls back from the current record to the
 * legacy one and then to the defaults. Changes go through SettingsStore::updateSettings, which
 * replaces the copy in memory, writes the whole record and then emits.
 */
#include "core/settings.h"

#include "core/kv_store.h"
#include "core/logger.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <cmath>

namespace hv {
namespace {

const log::PlainLogger &logger() {
  static const log::PlainLogger l = log::createLogger(QStringLiteral("Settings"));
  return l;
}

// The readField overloads leave `out` untouched when the JSON type does not match. fromJson relies
// on that to keep the default already in the field.
bool readField(const QJsonValue &v, bool &out) {
  if (!v.isBool())
    return false;
  out = v.toBool();
  return true;
}
// JSON has only one number type, so a fraction is rounded to the nearest integer: 99.6 is read as
// 100.
bool readField(const QJsonValue &v, int &out) {
  if (!v.isDouble() || !std::isfinite(v.toDouble()))
    return false;
  out = static_cast<int>(std::lround(v.toDouble()));
  return true;
}
bool readField(const QJsonValue &v, QString &out) {
  if (!v.isString())
    return false;
  out = v.toString();
  return true;
}

bool fromVariant(const QVariant &v, bool &out) {
  if (v.typeId() != QMetaType::Bool)
    return false;
  out = v.toBool();
  return true;
}
// QVariant would convert true to 1 and the text "150" to 150, so both types are refused by name; a
// real number such as 1.5 is accepted and rounds to 2.
bool fromVariant(const QVariant &v, int &out) {
  bool ok = false;
  const double d = v.toDouble(&ok);
  if (!ok || v.typeId() == QMetaType::Bool || v.typeId() == QMetaType::QString || !std::isfinite(d))
    return false;
  out = static_cast<int>(std::lround(d));
  return true;
}
bool fromVariant(const QVariant &v, QString &out) {
  if (v.typeId() != QMetaType::QString)
    return false;
  out = v.toString();
  return true;
}

// An empty object is a valid result and differs from nullopt, which stands for text that does not
// parse or whose top level is not an object.
std::optional<QJsonObject> parseObject(const QString &text) {
  QJsonParseError err{};
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
  if (err.error != QJsonParseError::NoError || !doc.isObject())
    return std::nullopt;
  return doc.object();
}

} // namespace

QStringList Settings::fieldNames() {
  static const QStringList names{
#define HV_SETTINGS_NAME(type, name, def) QStringLiteral(#name),
      HV_SETTINGS_FIELDS(HV_SETTINGS_NAME)
#undef HV_SETTINGS_NAME
  };
  return names;
}

// A known field of the wrong type is dropped, not kept as unknown: {"pageZoom": "big", "x": 1}
// gives pageZoom 100 and unknownFields {"x": 1}.
Settings Settings::fromJson(const QJsonObject &object) {
  Settings s;
#define HV_SETTINGS_READ(type, name, def) readField(object.value(QLatin1String(#name)), s.name);
  HV_SETTINGS_FIELDS(HV_SETTINGS_READ)
#undef HV_SETTINGS_READ
  const QStringList known = fieldNames();
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (!known.contains(it.key()))
      s.unknownFields.insert(it.key(), it.value());
  }
  return s;
}

QJsonObject Settings::toJson() const {
  // Starts from the unknown fields so that the known ones, inserted afterwards, win if a name
  // occurs in both.
  QJsonObject o = unknownFields;
#define HV_SETTINGS_WRITE(type, name, def) o.insert(QLatin1String(#name), name);
  HV_SETTINGS_FIELDS(HV_SETTINGS_WRITE)
#undef HV_SETTINGS_WRITE
  return o;
}

bool Settings::operator==(const Settings &other) const {
#define HV_SETTINGS_EQ(type, name, def)                                                                        \
  if (name != other.name)                                                                                      \
    return false;
  HV_SETTINGS_FIELDS(HV_SETTINGS_EQ)
#undef HV_SETTINGS_EQ
  return unknownFields == other.unknownFields;
}

const QHash<QString, QString> &LEGACY_SETTINGS_FIELD_NAMES() {
  static const QHash<QString, QString> map{
      {QStringLiteral("memberSortFilterIndex"), QStringLiteral("memberSortIndex")},
      {QStringLiteral("hideMembershipEvents"), QStringLiteral("hideMembershipUpdates")},
      {QStringLiteral("hideNickAvatarEvents"), QStringLiteral("hideProfileUpdates")},
      {QStringLiteral("legacyUsernameColor"), QStringLiteral("classicUsernameColors")},
      {QStringLiteral("isNotificationSounds"), QStringLiteral("notificationSounds")},
      {QStringLiteral("hour24Clock"), QStringLiteral("use24HourClock")},
      {QStringLiteral("dateFormatString"), QStringLiteral("dateFormat")},
  };
  return map;
}

// The current record decides as soon as it exists, even when it cannot be parsed; the legacy
// record is looked at only when there is no current one.
Settings getSettings(KvStore &store) {
  const QString key = QString::fromLatin1(SETTINGS_KEY);
  if (const auto stored = store.getItem(key)) {
    const auto object = parseObject(*stored);
    if (!object) {
      // Left in place: only a deliberate change replaces it.
      logger().warn(QStringLiteral("stored settings are not a JSON object; using defaults"));
      return Settings{};
    }
    return Settings::fromJson(*object);
  }
  const QString legacyKey = QString::fromLatin1(LEGACY_SETTINGS_KEY);
  if (const auto legacy = store.getItem(legacyKey)) {
    const auto object = parseObject(*legacy);
    if (!object) {
      // An unreadable legacy record is removed, so the next start does not try it again.
      store.removeItem(legacyKey);
      return Settings{};
    }
    const QStringList known = Settings::fieldNames();
    const auto &renames = LEGACY_SETTINGS_FIELD_NAMES();
    QJsonObject migrated;
    for (auto it = object->begin(); it != object->end(); ++it) {
      // A name without an entry in the map stays as it is: "hour24Clock" becomes "use24HourClock",
      // while "pageZoom" passes through. Names that are still unknown after that are not migrated.
      const QString name = renames.value(it.key(), it.key());
      if (known.contains(name))
        migrated.insert(name, it.value());
    }
    // Written before the old record goes, so a crash in between loses nothing.
    store.setItem(key, QString::fromUtf8(QJsonDocument(migrated).toJson(QJsonDocument::Compact)));
    store.removeItem(legacyKey);
    // The values were copied without a type check; fromJson does that check here and on every
    // later read.
    return Settings::fromJson(migrated);
  }
  return Settings{};
}

Settings getSettings() { return getSettings(KvStore::instance()); }

void setSettings(KvStore &store, const Settings &settings) {
  store.setItem(QString::fromLatin1(SETTINGS_KEY),
                QString::fromUtf8(QJsonDocument(settings.toJson()).toJson(QJsonDocument::Compact)));
}

void setSettings(const Settings &settings) { setSettings(KvStore::instance(), settings); }

SettingsStore &SettingsStore::instance() {
  // Held through a pointer, so no destructor runs for it during static destruction at exit.
  static SettingsStore *store = new SettingsStore(KvStore::instance());
  return *store;
}

// Reading the record here can already write to `kv`, because getSettings may migrate. Only a
// reference is kept, so `kv` must outlive this object.
SettingsStore::SettingsStore(KvStore &kv, QObject *parent) : QObject(parent), m_kv(kv), m_settings(getSettings(kv)) {}

void SettingsStore::updateSettings(const Settings &settings) {
  // The old record is copied first to find the changed fields. Signals come after the assignment
  // and the write, so a slot that reads a getter sees the new value. settingsChanged is emitted
  // even when no field differs.
  const Settings old = m_settings;
  m_settings = settings;
  setSettings(m_kv, settings);
#define HV_SETTINGS_NOTIFY(type, name, def)                                                                    \
  if (old.name != m_settings.name)                                                                             \
    emit name##Changed();
  HV_SETTINGS_FIELDS(HV_SETTINGS_NOTIFY)
#undef HV_SETTINGS_NOTIFY
  emit settingsChanged();
}

// Expands to one comparison per field. A match converts the value to the field's own type and goes
// through the typed setSetting, so writing and signals work the same as for C++ callers.
bool SettingsStore::setSetting(const QString &name, const QVariant &value) {
#define HV_SETTINGS_SET_BY_NAME(type, field, def)                                                              \
  if (name == QLatin1String(#field)) {                                                                         \
    type v{};                                                                                                  \
    if (!fromVariant(value, v))                                                                                \
      return false;                                                                                            \
    setSetting(&Settings::field, v);                                                                           \
    return true;                                                                                               \
  }
  HV_SETTINGS_FIELDS(HV_SETTINGS_SET_BY_NAME)
#undef HV_SETTINGS_SET_BY_NAME
  logger().warn(QStringLiteral("unknown setting %1").arg(name));
  return false;
}

} // namespace hv
