// The time text of a list row: today "HH:mm", yesterday the given word, within a week the
// short weekday, else day and short month, in the interface language.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace hv::nav {

QString formatListTime(qint64 timestampMs, const QDateTime &now, const QLocale &locale, const QString &yesterday);

} // namespace hv::nav
