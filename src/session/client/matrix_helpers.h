// Shared vocabulary over Matrix IDs, room versions, room state, members, errors and a few text
// and time formatters. Pure functions; the room and client readers only read the model.
#pragma once

#include "core/result.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QLocale>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace hv::matrix {
class Client;
class Room;
} // namespace hv::matrix

namespace hv::helpers {

// Matrix IDs by the grammar of matrix/ids.h: the two parts of a user ID, a room alias or an
// event ID of the "$opaque:server" form (nothing for anything else).
std::optional<QString> getMxIdLocalPart(const QString &id);
std::optional<QString> getMxIdServer(const QString &id);
bool isUserId(const QString &id);
bool isRoomAlias(const QString &id);
// A bare name becomes "@name:<own server>"; "name:server" gets its "@".
QString normalizeUserId(const QString &input, const QString &ownUserId);
// "HV Core" for the service's own server, otherwise each dot-separated part capitalised.
QString formatServerName(const QString &server);

bool knockSupported(const QString &roomVersion);
bool knockRestrictedSupported(const QString &roomVersion);
bool creatorsSupported(const QString &roomVersion);

// Readers of the live state and account data; empty objects when missing.
QJsonObject getStateEvent(const matrix::Room *room, const QString &type, const QString &stateKey = {});
QList<QJsonObject> getStateEvents(const matrix::Room *room, const QString &type);
QJsonObject getAccountData(const matrix::Client *client, const QString &type);
// Every room ID that is a string in any user's list of an m.direct content.
QSet<QString> getMDirects(const QJsonObject &directContent);
// A known room whose canonical alias is `alias` and that has not been replaced.
QString getCanonicalAliasRoomId(const matrix::Client *client, const QString &alias);
bool reactionOrEditEvent(const QJsonObject &event);

// Members: filters and sort orders in menu order; an index outside the list selects the first.
struct MemberEntry {
  QString userId;
  QString name;
  QString membership;
  QString membershipSender; // sender of the membership event
  qint64 membershipTs = 0;  // 0 when there is none
  int powerLevel = 0;
  bool creator = false;
};
enum class MembershipFilter { Joined, Invited, Left, Kicked, Banned };
enum class MemberSort { AToZ, ZToA, Newest, Oldest };
QStringList membershipFilterNames(); // "Joined", "Invited", "Left", "Kicked", "Banned"
QStringList memberSortNames();       // "A to Z", "Z to A", "Newest", "Oldest"
MembershipFilter membershipFilterAt(int index);
MemberSort memberSortAt(int index);
bool memberMatchesFilter(const MemberEntry &m, MembershipFilter f);
void sortMembers(QList<MemberEntry> &members, MemberSort order);
// Creators first (keeping their order), then by power level, highest first; stable.
void sortMembersByPower(QList<MemberEntry> &members);
QList<MemberEntry> roomMemberEntries(const matrix::Room &room);

// A short text for a failed operation; `fallback` when there is no error or nothing is left.
QString toFriendlyErrorMessage(const std::optional<Error> &error, const QString &fallback);

// Text and time, in the interface language.
QString bytesToSize(qint64 bytes);
QLocale interfaceLocale();
QString formatDate(qint64 tsMs, QLocale::FormatType format = QLocale::ShortFormat);
QString formatTime(qint64 tsMs, QLocale::FormatType format = QLocale::ShortFormat);
QString timeHourMinute(qint64 tsMs, bool hour24);
QString timeDayMonthYear(qint64 tsMs);
QString trimLeadingSlash(const QString &s);
QString trimTrailingSlash(const QString &s);
// The decoded text, or the input when it is not valid percent-encoded UTF-8.
QString tryDecodeURIComponent(const QString &s);
void copyToClipboard(const QString &text);

} // namespace hv::helpers
