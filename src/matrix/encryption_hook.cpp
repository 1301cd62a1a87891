#include "matrix/encryption_hook.h"

#include <cmath>

namespace hv::matrix {

namespace {

// A positive whole number from state content; anything else (missing, negative, fractional,
// absurdly large) leaves the machine's default.
qint64 positiveCount(const QJsonValue &v) {
  if (!v.isDouble())
    return 0;
  const double d = v.toDouble();
  if (!std::isfinite(d) || d < 1 || d > 9.0e15 || std::floor(d) != d)
    return 0;
  return static_cast<qint64>(d);
}

} // namespace

RoomEncryptionSettings roomEncryptionSettings(const QJsonObject &encryptionContent,
                                              const QJsonObject &historyVisibilityContent) {
  RoomEncryptionSettings s;
  s.algorithm = encryptionContent.value(QLatin1String("algorithm")).toString();
  s.rotationPeriodMs = positiveCount(encryptionContent.value(QLatin1String("rotation_period_ms")));
  s.rotationPeriodMsgs = positiveCount(encryptionContent.value(QLatin1String("rotation_period_msgs")));
  const QString vis = historyVisibilityContent.value(QLatin1String("history_visibility")).toString();
  if (!vis.isEmpty())
    s.historyVisibility = vis;
  return s;
}

bool invitedMembersReceiveKeys(const QString &historyVisibility) {
  // An unknown value shares with fewer devices rather than more.
  return historyVisibility == QLatin1String("shared") || historyVisibility == QLatin1String("invited") ||
         historyVisibility == QLatin1String("world_readable");
}

} // namespace hv::matrix
