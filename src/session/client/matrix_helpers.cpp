/*
 * Answers questions about Matrix IDs, room versions, room state and members, and turns errors,
 * sizes and timestamps into display text. The readers that take a room or client pointer return an
 * empty result for null. For a member list, roomMemberEntries flattens room state into plain
 * MemberEntry values; memberMatchesFilter then tests them one at a time, and sortMembers or
 * sortMembersByPower reorders them in place, so neither step needs the room again. Wording that
 * depends on the language goes through i18n::t or interfaceLocale.
 */
#include "session/client/matrix_helpers.h"

#include "core/client_config.h"
#include "core/i18n.h"
#include "matrix/api.h"
#include "matrix/client.h"
#include "matrix/events.h"
#include "matrix/ids.h"
#include "matrix/room.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <cmath>

namespace hv::helpers {
namespace {

bool versionIn(const QString &version, int first, int last) {
  // Converting the number back to text admits only the plain decimal spelling: "7" passes, while
  // "07" and "+7" parse as 7 but do not match. A version that is not a number is in no range.
  bool ok = false;
  const int v = version.toInt(&ok);
  return ok && QString::number(v) == version && v >= first && v <= last;
}

} // namespace

std::optional<QString> getMxIdLocalPart(const QString &id) {
  const auto parts = matrix::ids::parseQualified(id);
  return parts ? std::optional<QString>(parts->localpart) : std::nullopt;
}

std::optional<QString> getMxIdServer(const QString &id) {
  const auto parts = matrix::ids::parseQualified(id);
  return parts ? std::optional<QString>(parts->server) : std::nullopt;
}

bool isUserId(const QString &id) { return matrix::ids::isUserId(id); }
bool isRoomAlias(const QString &id) { return matrix::ids::isRoomAlias(id); }

// With the own ID "@me:example.org", "bob" becomes "@bob:example.org" and "bob:other.org" becomes
// "@bob:other.org". The built ID is not validated again, so a caller that needs a valid one must
// still ask isUserId.
QString normalizeUserId(const QString &input, const QString &ownUserId) {
  QString s = input.trimmed();
  if (s.isEmpty())
    return QString();
  if (isUserId(s))
    return s;
  // Without a usable own ID there is no server to add, so the trimmed input goes back as it is.
  const std::optional<QString> server = getMxIdServer(ownUserId);
  if (!server)
    return s;
  // Dropping the sign first lets "@bob" and "bob" share the steps below without doubling it.
  if (s.startsWith(QLatin1Char('@')))
    s.remove(0, 1);
  if (!s.contains(QLatin1Char(':')))
    return QLatin1Char('@') + s + QLatin1Char(':') + *server;
  return QLatin1Char('@') + s;
}

QString formatServerName(const QString &server) {
  if (server.isEmpty())
    return QString();
  if (server.toLower() == HV_CORE_SERVER_NAME.toLower())
    return QStringLiteral("HV Core");
  QStringList parts = server.split(QLatin1Char('.'));
  // Empty parts stay in the list, so join puts back the same dots: "matrix.EXAMPLE.org" gives
  // "Matrix.Example.Org".
  for (QString &p : parts)
    if (!p.isEmpty())
      p = p.left(1).toUpper() + p.mid(1).toLower();
  return parts.join(QLatin1Char('.'));
}

// These three exclude the numbered versions that lack the feature, so an unnumbered or empty
// version counts as supporting it. Knocking starts at 8, restricted knocking at 10 and creators at
// 12.
bool knockSupported(const QString &v) { return !versionIn(v, 1, 7); }
bool knockRestrictedSupported(const QString &v) { return !versionIn(v, 1, 9); }
bool creatorsSupported(const QString &v) { return !versionIn(v, 1, 11); }

QJsonObject getStateEvent(const matrix::Room *room, const QString &type, const QString &stateKey) {
  return room ? room->stateEvent(type, stateKey) : QJsonObject();
}

QList<QJsonObject> getStateEvents(const matrix::Room *room, const QString &type) {
  return room ? room->stateEvents(type) : QList<QJsonObject>();
}

QJsonObject getAccountData(const matrix::Client *client, const QString &type) {
  return client ? client->accountData(type) : QJsonObject();
}

QSet<QString> getMDirects(const QJsonObject &directContent) {
  QSet<QString> ids;
  // A value that is not an array reads as an empty one and adds nothing; a room listed under two
  // users appears once in the set.
  for (auto it = directContent.begin(); it != directContent.end(); ++it)
    for (const QJsonValue &v : it.value().toArray())
      if (v.isString())
        ids.insert(v.toString());
  return ids;
}

QString getCanonicalAliasRoomId(const matrix::Client *client, const QString &alias) {
  if (!client)
    return QString();
  for (const matrix::Room *r : client->rooms())
    if (r->canonicalAlias() == alias && r->stateEvent(QStringLiteral("m.room.tombstone")).isEmpty())
      return r->id();
  return QString();
}

bool reactionOrEditEvent(const QJsonObject &event) {
  const QString rel = matrix::relationOf(event).relType;
  return rel == QLatin1String("m.annotation") || rel == QLatin1String("m.replace");
}

// The order must match the MembershipFilter enumerators, because membershipFilterAt casts a menu
// index straight to the enum.
QStringList membershipFilterNames() {
  return {QStringLiteral("Joined"), QStringLiteral("Invited"), QStringLiteral("Left"), QStringLiteral("Kicked"),
          QStringLiteral("Banned")};
}
// Tied to the MemberSort enumerators in the same way, through memberSortAt.
QStringList memberSortNames() {
  return {QStringLiteral("A to Z"), QStringLiteral("Z to A"), QStringLiteral("Newest"), QStringLiteral("Oldest")};
}
// The bound 5 is the number of enumerators and has to grow with them. An index of -1 gives Joined.
MembershipFilter membershipFilterAt(int index) {
  return index >= 0 && index < 5 ? static_cast<MembershipFilter>(index) : MembershipFilter::Joined;
}
MemberSort memberSortAt(int index) { return index >= 0 && index < 4 ? static_cast<MemberSort>(index) : MemberSort::AToZ; }

bool memberMatchesFilter(const MemberEntry &m, MembershipFilter f) {
  switch (f) {
  case MembershipFilter::Joined:
    return m.membership == QLatin1String("join");
  case MembershipFilter::Invited:
    return m.membership == QLatin1String("invite");
  // Matrix records both leaving and being kicked as "leave"; only the sender differs. A declined
  // invite therefore counts as Left, and a ban lifted by someone else as Kicked.
  case MembershipFilter::Left:
    return m.membership == QLatin1String("leave") && m.membershipSender == m.userId;
  case MembershipFilter::Kicked:
    return m.membership == QLatin1String("leave") && m.membershipSender != m.userId;
  case MembershipFilter::Banned:
    return m.membership == QLatin1String("ban");
  }
  return false;
}

void sortMembers(QList<MemberEntry> &members, MemberSort order) {
  auto byName = [](const MemberEntry &a, const MemberEntry &b) { return a.name.toLower() < b.name.toLower(); };
  switch (order) {
  case MemberSort::AToZ:
    std::stable_sort(members.begin(), members.end(), byName);
    break;
  // The arguments are swapped rather than the result negated: negation would put equal names
  // before each other, which the sort does not allow.
  case MemberSort::ZToA:
    std::stable_sort(members.begin(), members.end(), [&](const MemberEntry &a, const MemberEntry &b) { return byName(b, a); });
    break;
  // Members without a timestamp hold 0, so they come last here and first under Oldest.
  case MemberSort::Newest:
    std::stable_sort(members.begin(), members.end(),
                     [](const MemberEntry &a, const MemberEntry &b) { return a.membershipTs > b.membershipTs; });
    break;
  case MemberSort::Oldest:
    std::stable_sort(members.begin(), members.end(),
                     [](const MemberEntry &a, const MemberEntry &b) { return a.membershipTs < b.membershipTs; });
    break;
  }
}

void sortMembersByPower(QList<MemberEntry> &members) {
  std::stable_sort(members.begin(), members.end(), [](const MemberEntry &a, const MemberEntry &b) {
    // When just one of the two is a creator, that one goes first whatever the numbers say: a
    // creator at level 0 precedes a member at 100.
    if (a.creator != b.creator)
      return a.creator;
    if (a.creator)
      return false; // creators keep their relative order
    return a.powerLevel > b.powerLevel;
  });
}

// Gives one entry per m.room.member event, whatever its membership, so people who left or were
// banned are included until the caller filters.
QList<MemberEntry> roomMemberEntries(const matrix::Room &room) {
  QList<MemberEntry> out;
  const QJsonObject create = room.stateEvent(QStringLiteral("m.room.create"));
  QSet<QString> creators;
  const QString version = matrix::eventContent(create).value(QLatin1String("room_version")).toString();
  // The sender of the create event is a creator in both branches. The additional_creators list
  // counts only where creatorsSupported holds, so a version 11 room that carries such a key gains
  // nobody from it.
  if (!create.isEmpty() && !creatorsSupported(version)) {
    creators.insert(create.value(QLatin1String("sender")).toString());
  } else if (!create.isEmpty()) {
    creators.insert(create.value(QLatin1String("sender")).toString());
    for (const QJsonValue &v : matrix::eventContent(create).value(QLatin1String("additional_creators")).toArray())
      creators.insert(v.toString());
  }
  for (const QJsonObject &e : room.stateEvents(QStringLiteral("m.room.member"))) {
    MemberEntry m;
    m.userId = matrix::stateKey(e);
    m.name = room.memberName(m.userId);
    m.membership = matrix::eventContent(e).value(QLatin1String("membership")).toString();
    // The state key names the member and the sender names who made the change; memberMatchesFilter
    // compares the two.
    m.membershipSender = e.value(QLatin1String("sender")).toString();
    m.membershipTs = matrix::originServerTs(e);
    m.powerLevel = room.powerLevelOf(m.userId);
    m.creator = creators.contains(m.userId);
    out << m;
  }
  return out;
}

QString toFriendlyErrorMessage(const std::optional<Error> &error, const QString &fallback) {
  if (!error)
    return fallback;
  const Error &e = *error;
  // The checks run from the most specific cause to the raw message, and the first match wins.
  // Either the Matrix code or the HTTP status is enough.
  if (e.code == QLatin1String("M_LIMIT_EXCEEDED") || e.httpStatus == 429) {
    if (e.retryAfterMs && *e.retryAfterMs > 0) {
      // Rounds up, so 1500 ms reads as 2 seconds and 1 ms as 1, never 0.
      const qint64 secs = (*e.retryAfterMs + 999) / 1000;
      return i18n::t(QStringLiteral("errors.rate_limited_retry"), {{QStringLiteral("count"), secs}});
    }
    return i18n::t(QStringLiteral("errors.rate_limited"));
  }
  if (e.code == QLatin1String("M_FORBIDDEN") || e.httpStatus == 403)
    return i18n::t(QStringLiteral("errors.action_refused"));
  if (e.httpStatus == 401 || e.code == QLatin1String("M_UNAUTHORIZED"))
    return i18n::t(QStringLiteral("errors.auth_required"));
  if (e.message.contains(QLatin1String("fetch failed")) || matrix::isNetworkError(e))
    return i18n::t(QStringLiteral("errors.network"));
  // Matches a web address in parentheses at the very end, with the space around it. A message made
  // of nothing else becomes empty and yields the fallback.
  static const QRegularExpression trailingUrl(QStringLiteral("\\s*\\((?:https?://|www\\.)[^()\\s]*\\)\\s*$"));
  QString msg = e.message;
  msg.remove(trailingUrl);
  msg = msg.trimmed();
  return msg.isEmpty() ? fallback : msg;
}

QString bytesToSize(qint64 bytes) {
  if (bytes <= 0)
    return QStringLiteral("0KB");
  static const char *units[] = {"Bytes", "KB", "MB", "GB", "TB"};
  // The exponent of 1000 picks the unit. The clamp makes KB the smallest, so 500 gives "0.5 KB"
  // and 2500000 gives "2.5 MB"; sizes beyond TB stay in TB.
  int i = int(std::floor(std::log(double(bytes)) / std::log(1000.0)));
  i = std::clamp(i, 1, 4);
  const double v = double(bytes) / std::pow(1000.0, i);
  return QString::number(v, 'f', 1) + QLatin1Char(' ') + QLatin1String(units[i]);
}

// Built anew on each call, so a changed interface language applies at once.
QLocale interfaceLocale() { return QLocale(i18n::language()); }

QString formatDate(qint64 tsMs, QLocale::FormatType format) {
  return interfaceLocale().toString(QDateTime::fromMSecsSinceEpoch(tsMs).date(), format);
}

QString formatTime(qint64 tsMs, QLocale::FormatType format) {
  return interfaceLocale().toString(QDateTime::fromMSecsSinceEpoch(tsMs).time(), format);
}

QString timeHourMinute(qint64 tsMs, bool hour24) {
  const QTime t = QDateTime::fromMSecsSinceEpoch(tsMs).time();
  if (hour24)
    return t.toString(QStringLiteral("HH:mm"));
  // Hours 0 and 12 both show as 12: 00:05 gives 12:05 with the morning text, and 13:05 gives 01:05
  // with the afternoon text.
  const int h12 = t.hour() % 12 == 0 ? 12 : t.hour() % 12;
  return QStringLiteral("%1:%2 %3")
      .arg(h12, 2, 10, QLatin1Char('0'))
      .arg(t.minute(), 2, 10, QLatin1Char('0'))
      .arg(t.hour() < 12 ? interfaceLocale().amText() : interfaceLocale().pmText());
}

QString timeDayMonthYear(qint64 tsMs) {
  return interfaceLocale().toString(QDateTime::fromMSecsSinceEpoch(tsMs).date(), QStringLiteral("d MMMM yyyy"));
}

QString trimLeadingSlash(const QString &s) {
  qsizetype i = 0;
  while (i < s.size() && s.at(i) == QLatin1Char('/'))
    ++i;
  return s.mid(i);
}

QString trimTrailingSlash(const QString &s) {
  qsizetype n = s.size();
  while (n > 0 && s.at(n - 1) == QLatin1Char('/'))
    --n;
  return s.left(n);
}

QString tryDecodeURIComponent(const QString &s) {
  // Every '%' must start a two-digit hex escape, and the bytes must be valid UTF-8.
  static const QRegularExpression badEscape(QStringLiteral("%(?![0-9A-Fa-f]{2})"));
  // fromPercentEncoding tolerates malformed escapes, so they must be caught beforehand: "50%"
  // comes back unchanged.
  if (s.contains(badEscape))
    return s;
  const QByteArray raw = QByteArray::fromPercentEncoding(s.toUtf8());
  const QString decoded = QString::fromUtf8(raw);
  // Invalid UTF-8 decodes to replacement characters, which encode to other bytes. "%FF" fails this
  // comparison and is returned as typed, while "%C3%A9" passes.
  if (decoded.toUtf8() != raw)
    return s;
  return decoded;
}

void copyToClipboard(const QString &text) {
  // The clipboard needs a GUI application; under a plain QCoreApplication, or none, the call does
  // nothing.
  if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
    return;
  if (auto *cb = QGuiApplication::clipboard())
    cb->setText(text);
}

} // namespace hv::helpers
