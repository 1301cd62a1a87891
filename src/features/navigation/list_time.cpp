#include "features/navigation/list_time.h"

#include <QTimeZone>

namespace hv::nav {

QString formatListTime(qint64 timestampMs, const QDateTime &now, const QLocale &locale, const QString &yesterday) {
  const QDateTime when = QDateTime::fromMSecsSinceEpoch(timestampMs, now.timeZone());
  const QDate day = when.date();
  const QDate today = now.date();
  if (day == today)
    return when.toString(QStringLiteral("HH:mm"));
  if (day == today.addDays(-1))
    return yesterday;
  // Calendar days, so "6 days ago at 23:59" is still a weekday; future times fall through.
  const qint64 daysAgo = day.daysTo(today);
  if (daysAgo > 0 && daysAgo < 7)
    return locale.dayName(day.dayOfWeek(), QLocale::ShortFormat);
  return QString::number(day.day()) + QLatin1Char(' ') + locale.monthName(day.month(), QLocale::ShortFormat);
}

} // namespace hv::nav
