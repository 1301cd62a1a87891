// Rules of the devices page: the last-seen text, the device icon, the split of the server's
// device list into this device and the others, and the auth dictionary of a sign-out.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace hv::security {

struct DeviceRecord {
  QString deviceId;
  QString displayName; // empty when the device has none
  std::optional<qint64> lastSeenTs;
};

// The server's /devices answer, in its order; records without an ID are dropped.
QList<DeviceRecord> parseDeviceList(const QJsonObject &devicesAnswer);

// "Unknown" without a time; "Today 09:05" for today; otherwise "Mar 4 09:05" (two-digit 24-hour
// hours and minutes, local time).
QString lastSeenText(std::optional<qint64> ts, qint64 nowMs);

// A phone icon for a name with "mobile" (any case); in the list also "android" or "ios".
bool isPhoneDevice(const QString &name, bool inList);

// Only when a password is needed and given: m.login.password for our user ID, with the session.
std::optional<QJsonObject> buildAuthDict(bool needsAuth, const QString &userId, const QString &password,
                                         const QString &session);

} // namespace hv::security
