/*
 * Picks the text shown for a room or a member. calculateRoomName returns at the first source that
 * is not blank; only without a name and an alias does it build hero names through
 * disambiguatedName and join them. Names are cut one by one, so a joined hero list can be longer
 * than the limit for a single name. The functions keep no state.
 */
#include "matrix/room_name.h"

#include "matrix/ids.h"

#include <QStringList>

namespace hv::matrix {
namespace {

// `names` must not be empty, since last() needs an entry; both calls are made after that check.
QString joinNames(const QStringList &names, int others) {
  if (others > 0) {
    return names.join(QStringLiteral(", ")) +
           (others == 1 ? QStringLiteral(" and 1 other") : QStringLiteral(" and %1 others").arg(others));
  }
  if (names.size() == 1)
    return names.first();
  return names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + names.last();
}

} // namespace

QString cutShownName(const QString &name) {
  if (name.size() <= SHOWN_NAME_MAX_CHARS)
    return name;
  // One unit stays free for the ellipsis. If the cut would end on a high surrogate, that half goes
  // too.
  qsizetype n = SHOWN_NAME_MAX_CHARS - 1;
  if (name.at(n - 1).isHighSurrogate())
    --n;
  return name.left(n) + QChar(0x2026);
}

QString disambiguatedName(const QString &userId, const QString &displayName, bool ambiguous) {
  // Cut before trimming: trimming a megabyte is work too, and the cut keeps what is shown.
  const QString name = cutShownName(displayName.left(SHOWN_NAME_MAX_CHARS * 2).trimmed());
  if (name.isEmpty())
    return userId;
  return ambiguous ? QStringLiteral("%1 (%2)").arg(name, userId) : name;
}

QString withoutDisambiguation(const QString &name) {
  if (!name.endsWith(QLatin1Char(')')))
    return name;
  // For "Al (@a:b)" `open` is 2, so the part checked is mid(4, 4), "@a:b".
  const qsizetype open = name.lastIndexOf(QLatin1String(" (@"));
  if (open < 0 || !ids::isUserId(QStringView(name).mid(open + 2, name.size() - open - 3)))
    return name;
  return name.left(open);
}

QString calculateRoomName(const RoomNameInput &in) {
  const QString name = in.name.left(SHOWN_NAME_MAX_CHARS * 2).trimmed();
  if (!name.isEmpty())
    return cutShownName(name);
  const QString alias = in.canonicalAlias.left(SHOWN_NAME_MAX_CHARS * 2).trimmed();
  if (!alias.isEmpty())
    return cutShownName(alias);

  QStringList names;
  for (const RoomNameMember &h : in.heroes) {
    if (names.size() >= ROOM_NAME_MAX_HEROES)
      break;
    const bool amb = in.isAmbiguous && !h.displayName.trimmed().isEmpty() && in.isAmbiguous(h.displayName.trimmed());
    names << disambiguatedName(h.userId, h.displayName, amb);
  }
  const int total = in.joinedCount + in.invitedCount;
  const int othersThanMe = total - 1;
  if (total <= 1) {
    if (names.isEmpty())
      return QStringLiteral("Empty Room");
    const int rest = int(in.heroes.size()) - int(names.size());
    return QStringLiteral("Empty Room (was %1)").arg(joinNames(names, rest));
  }
  if (names.isEmpty())
    return QStringLiteral("Empty Room");
  // With 4 members and 2 named heroes, 4 - 1 - 2 gives "and 1 other"; the clamp covers counts
  // smaller than the hero list.
  return joinNames(names, std::max(0, othersThanMe - int(names.size())));
}

} // namespace hv::matrix
