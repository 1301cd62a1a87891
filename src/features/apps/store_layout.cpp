/*
 * Decides what the Apps section shows from plain values: counts, the chosen tab, a search text and
 * the catalogue's lists. Everything here is a free function that keeps no state between calls,
 * apart from two constant icon tables. The store's browse sections are built on the store filter,
 * which in turn uses the same text match as the installed lists. Tab values without a case of
 * their own fall through to the "myapps" texts.
 */
#include "features/apps/store_layout.h"

#include "core/i18n.h"

#include <QHash>
#include <QUrl>

namespace hv::apps {

namespace {
QVariantMap counted(int count) { return {{QStringLiteral("count"), count}}; }

bool containsFolded(const QString &field, const QString &needle) { return field.contains(needle, Qt::CaseInsensitive); }
} // namespace

// The order is fixed: a tab that appears takes its place between its neighbours and is not added
// at the end, so indexes into this list shift when a count leaves or reaches zero.
QStringList visibleAppsTabs(int installedWebApps, int archivedApps) {
  QStringList tabs{TAB_MY_APPS};
  if (installedWebApps > 0)
    tabs << TAB_WEBAPPS;
  tabs << TAB_STORE;
  if (archivedApps > 0)
    tabs << TAB_ARCHIVE;
  return tabs;
}

// Four tabs need 4 * 112 = 448: a bar of 447 collapses, one of 448 keeps its labels. With no tabs
// the answer is false.
bool tabLabelsCollapsed(double barWidth, int tabs) { return tabs > 0 && barWidth < double(TAB_LABEL_MIN_WIDTH) * tabs; }

AppsPanelHeader appsPanelHeader(const QString &tab, int installedApps, int installedWebApps, int archivedApps) {
  if (tab == TAB_WEBAPPS)
    return {QStringLiteral("globe"), i18n::t(QStringLiteral("apps.webapps_title")),
            i18n::t(QStringLiteral("apps.webapps_count"), counted(installedWebApps))};
  if (tab == TAB_STORE)
    return {QStringLiteral("layout-grid"), i18n::t(QStringLiteral("apps.store_title")), i18n::t(QStringLiteral("apps.browse_store"))};
  if (tab == TAB_ARCHIVE)
    return {QStringLiteral("archive"), i18n::t(QStringLiteral("apps.archive_title")),
            i18n::t(QStringLiteral("apps.archived_count"), counted(archivedApps))};
  return {QStringLiteral("puzzle"), i18n::t(QStringLiteral("apps.my_apps_title")),
          i18n::t(QStringLiteral("apps.installed_count"), counted(installedApps))};
}

QString appsMainPanel(bool webAppVisible, bool appRunning, const QString &tab) {
  if (webAppVisible)
    return QStringLiteral("webapp");
  if (appRunning)
    return QStringLiteral("runner");
  if (tab != TAB_STORE)
    return QStringLiteral("placeholder");
  return QStringLiteral("store");
}

QPair<QString, QString> appsPlaceholder(const QString &tab) {
  if (tab == TAB_WEBAPPS)
    return {i18n::t(QStringLiteral("apps.placeholder_webapps_title")), i18n::t(QStringLiteral("apps.placeholder_webapps_hint"))};
  if (tab == TAB_ARCHIVE)
    return {i18n::t(QStringLiteral("apps.archive_title")), i18n::t(QStringLiteral("apps.placeholder_archive_hint"))};
  return {i18n::t(QStringLiteral("apps.placeholder_apps_title")), i18n::t(QStringLiteral("apps.placeholder_apps_hint"))};
}

bool matchesQuery(const QStringList &fields, const QString &query) {
  // A query of blanks only counts as no query and matches even an empty list of fields.
  const QString needle = query.trimmed();
  if (needle.isEmpty())
    return true;
  for (const QString &field : fields)
    if (containsFolded(field, needle))
      return true;
  return false;
}

QList<HVSysAppType> filterStoreApps(const QList<HVSysAppType> &apps, const QString &query, const QString &category) {
  QList<HVSysAppType> out;
  // The text match ignores case, but the category ID must be equal to the letter.
  for (const auto &a : apps)
    if (matchesQuery({a.name, a.description, a.author}, query) && (category.isEmpty() || a.category == category))
      out << a;
  return out;
}

QList<HVSysAppType> recommendedOrFirst(const QList<HVSysAppType> &recommended, const QList<HVSysAppType> &all) {
  // mid() stops at the end of the list, so a catalogue shorter than the limit is returned whole.
  return recommended.isEmpty() ? all.mid(0, RECOMMENDED_APPS_LIMIT) : recommended;
}

QList<StoreSection> browseSections(const QList<AppCategory> &categories, const QList<HVSysAppType> &apps) {
  QList<StoreSection> out;
  for (const auto &c : categories) {
    const auto inCategory = filterStoreApps(apps, QString(), c.id);
    if (inCategory.isEmpty())
      continue;
    // The flag is taken from the uncut list: 3 apps give 3 cards and no link, 4 give 4 cards and
    // the link, 8 give 6 cards and the link. A category without a name is titled by its ID.
    out << StoreSection{c.id, c.name.isEmpty() ? c.id : c.name, inCategory.mid(0, STORE_SECTION_CARDS),
                        inCategory.size() > STORE_SECTION_SEE_ALL_ABOVE};
  }
  return out;
}

QString storeChipIcon(const QString &category) {
  static const QHash<QString, QString> icons{
      {QStringLiteral("utilities"), QStringLiteral("wrench")},     {QStringLiteral("design"), QStringLiteral("palette")},
      {QStringLiteral("games"), QStringLiteral("gamepad-2")},      {QStringLiteral("productivity"), QStringLiteral("clipboard")},
      {QStringLiteral("security"), QStringLiteral("lock")},        {QStringLiteral("social"), QStringLiteral("message-circle")},
      {QStringLiteral("media"), QStringLiteral("music")},          {QStringLiteral("developer"), QStringLiteral("code")}};
  return icons.value(category, QStringLiteral("package"));
}

QString storeMenuIcon(const QString &category) {
  // Separate from the chip table on purpose of display: "design" is "sparkles" here and "palette"
  // there, and an unlisted category gets "globe" here and "package" there.
  static const QHash<QString, QString> icons{
      {QString(), QStringLiteral("layout-grid")},                   {QStringLiteral("utilities"), QStringLiteral("settings")},
      {QStringLiteral("design"), QStringLiteral("sparkles")},       {QStringLiteral("games"), QStringLiteral("gamepad-2")},
      {QStringLiteral("productivity"), QStringLiteral("briefcase")}, {QStringLiteral("security"), QStringLiteral("globe")},
      {QStringLiteral("communication"), QStringLiteral("message-square")}, {QStringLiteral("media"), QStringLiteral("music")}};
  return icons.value(category, QStringLiteral("globe"));
}

QString webAppOwner(const QString &ownerUserId) {
  const int colon = ownerUserId.indexOf(QLatin1Char(':'));
  // At least one character must stand between '@' and ':'. "@ann:example.org" gives "ann";
  // "@:example.org" is returned whole.
  if (ownerUserId.startsWith(QLatin1Char('@')) && colon > 1)
    return ownerUserId.mid(1, colon - 1);
  return ownerUserId;
}

QString urlHostName(const QString &url) {
  const QUrl parsed(url, QUrl::StrictMode);
  return parsed.isValid() && !parsed.host().isEmpty() ? parsed.host() : url;
}

QStringList dragReordered(QStringList ids, int source, int target) {
  if (source < 0 || target < 0 || source >= ids.size() || target >= ids.size() || source == target)
    return ids;
  // The item lands after the target when dragged down and before it when dragged up: in a,b,c,d
  // moving 0 to 2 gives b,c,a,d, and moving 3 to 1 gives a,d,b,c. The last old index is still a
  // valid insert position in the shortened list.
  const QString moved = ids.takeAt(source);
  ids.insert(target, moved);
  return ids;
}

} // namespace hv::apps
