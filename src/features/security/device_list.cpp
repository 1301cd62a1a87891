/*
 * Turns the server's device answer into records and gives the devices page its texts, its icon
 * choice and its password login data. The functions are independent of each other and keep no
 * state.
 */
#include "features/security/device_list.h"

#include "core/i18n.h"

#include <QDateTime>
#include <QLocale>

namespace hv::security {

QList<DeviceRecord> parseDeviceList(const QJsonObject &devicesAnswer) {
  QList<DeviceRecord> out;
  for (const QJsonValue &v : devicesAnswer.value(QLatin1String("devices")).toArray()) {
    const QJsonObject o = v.toObject();
    DeviceRecord d;
    d.deviceId = o.value(QLatin1String("device_id")).toString();
    if (d.deviceId.isEmpty())
      continue;
    d.displayName = o.value(QLatin1String("display_name")).toString();
    // A missing or non-numeric time stays unset, which lastSeenText shows as "Unknown" instead of
    // as a date in 1970.
    const QJsonValue ts = o.value(QLatin1String("last_seen_ts"));
    if (ts.isDouble())
      d.lastSeenTs = qint64(ts.toDouble());
    out.append(d);
  }
  return out;
}

QString lastSeenText(std::optional<qint64> ts, qint64 nowMs) {
  if (!ts)
    return i18n::t(QStringLiteral("security.unknown"), "Unknown");
  const QDateTime at = QDateTime::fromMSecsSinceEpoch(*ts);
  const QString time = at.toString(QStringLiteral("HH:mm"));
  // Compares local calendar days, not elapsed time: a device seen at 23:59 and viewed two minutes
  // later already gets the month and day.
  if (at.date() == QDateTime::fromMSecsSinceEpoch(nowMs).date())
    return i18n::t(QStringLiteral("security.today_time"), QStringLiteral("Today {{time}}"), {{QStringLiteral("time"), time}});
  // Month names in English as the catalogue's language; the C locale keeps them stable.
  return QLocale::c().toString(at.date(), QStringLiteral("MMM d")) + QLatin1Char(' ') + time;
}

// "My Android" is a phone with `inList` set and not without it; "Mobile app" is one in both cases.
bool isPhoneDevice(const QString &name, bool inList) {
  const QString n = name.toLower();
  if (n.contains(QLatin1String("mobile")))
    return true;
  return inList && (n.contains(QLatin1String("android")) || n.contains(QLatin1String("ios")));
}

// No value means there is nothing to authenticate with yet. An empty session is left out of the
// dictionary rather than sent as an empty string.
std::optional<QJsonObject> buildAuthDict(bool needsAuth, const QString &userId, const QString &password,
                                         const QString &session) {
  if (!needsAuth || password.isEmpty())
    return std::nullopt;
  QJsonObject auth{{QStringLiteral("type"), QStringLiteral("m.login.password")},
                   {QStringLiteral("identifier"),
                    QJsonObject{{QStringLiteral("type"), QStringLiteral("m.id.user")}, {QStringLiteral("user"), userId}}},
                   {QStringLiteral("password"), password}};
  if (!session.isEmpty())
    auth.insert(QStringLiteral("session"), session);
  return auth;
}

} // namespace hv::security
