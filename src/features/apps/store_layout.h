// The Apps section's layout rules as plain functions: which sidebar tabs show, what the main
// panel shows, how the installed lists and the store filter, group and order apps, and the
// icons of store categories. The views draw what these return.
#pragma once

#include "features/apps/catalogue_client.h"
#include "features/apps/installed_apps.h"

#include <QString>
#include <QStringList>

namespace hv::apps {

// The sidebar's tabs ("myapps", "webapps", "store", "archive").
inline const QString TAB_MY_APPS = QStringLiteral("myapps");
inline const QString TAB_WEBAPPS = QStringLiteral("webapps");
inline const QString TAB_STORE = QStringLiteral("store");
inline const QString TAB_ARCHIVE = QStringLiteral("archive");

// Below this width per tab the tab bar shows icons only.
constexpr int TAB_LABEL_MIN_WIDTH = 112;
// Cards per store section, and the size above which a section links to its whole category.
constexpr int STORE_SECTION_CARDS = 6;
constexpr int STORE_SECTION_SEE_ALL_ABOVE = 3;

// "My" and "Store" always; "Web" while a WebApp is installed, "Archive" while an app is archived.
QStringList visibleAppsTabs(int installedWebApps, int archivedApps);
bool tabLabelsCollapsed(double barWidth, int tabs);
// The sidebar header's icon, title and subtitle for a tab.
struct AppsPanelHeader {
  QString icon, title, subtitle;
};
AppsPanelHeader appsPanelHeader(const QString &tab, int installedApps, int installedWebApps, int archivedApps);

// What the main panel shows, first match wins: "webapp" (a visible WebApp), "runner" (a running
// app), "placeholder" (any tab but the store) or "store".
QString appsMainPanel(bool webAppVisible, bool appRunning, const QString &tab);
// The placeholder's title and hint for a tab.
QPair<QString, QString> appsPlaceholder(const QString &tab);

// Installed lists: the trimmed query, case-insensitive, in any of `fields`.
bool matchesQuery(const QStringList &fields, const QString &query);

// The store's filter: name, description or author holds the text; then the category.
QList<HVSysAppType> filterStoreApps(const QList<HVSysAppType> &apps, const QString &query, const QString &category);
// "Recommended for you": the catalogue's picks, or its first six apps when there are none.
QList<HVSysAppType> recommendedOrFirst(const QList<HVSysAppType> &recommended, const QList<HVSysAppType> &all);
// The browse view's sections, one per category in the service's order; empty ones left out.
struct StoreSection {
  QString category, title;
  QList<HVSysAppType> apps; // at most STORE_SECTION_CARDS
  bool seeAll = false;      // more than STORE_SECTION_SEE_ALL_ABOVE apps in the category
};
QList<StoreSection> browseSections(const QList<AppCategory> &categories, const QList<HVSysAppType> &apps);

// Icon names of a category: on the store's chips, and in the sidebar's category menu ("" is all).
QString storeChipIcon(const QString &category);
QString storeMenuIcon(const QString &category);

// A WebApp's owner as shown: the local part of the Matrix ID, or the whole ID.
QString webAppOwner(const QString &ownerUserId);
// The host name of a URL, or the URL itself when it has none.
QString urlHostName(const QString &url);
// Dragging the pinned item at `source` onto the one at `target`: removed, then inserted at the
// target's index of the shortened list. Out-of-range indexes leave the order as it is.
QStringList dragReordered(QStringList ids, int source, int target);

} // namespace hv::apps
