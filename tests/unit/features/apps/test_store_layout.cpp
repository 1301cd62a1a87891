// The Apps section's layout rules: tabs, headers, the main panel's choice, the filters of the
// installed lists and the store, the browse view's sections, category icons, WebApp owners and
// the pinned drag-reorder.
#include "features/apps/store_layout.h"

#include <QTest>

using namespace hv::apps;

namespace {
// The ID doubles as the name, so a name search on these apps matches the same text that ids()
// reports. Apps made without an author all share "Halvion Inc"; a test on authors has to pass its
// own.
HVSysAppType app(const QString &id, const QString &category, const QString &description = QString(),
                 const QString &author = QStringLiteral("Halvion Inc")) {
  HVSysAppType a;
  a.id = id;
  a.name = id;
  a.category = category;
  a.description = description;
  a.author = author;
  return a;
}
// Keeps list order, so comparing the result checks the order of the apps as well as which ones are
// there.
QStringList ids(const QList<HVSysAppType> &apps) {
  QStringList out;
  for (const auto &a : apps)
    out << a.id;
  return out;
}
// Numbering starts at 1: ("a", 8) gives a1 to a8, so at(7) is a8. With n = 0 the list is empty.
QList<HVSysAppType> numbered(const QString &category, int n) {
  QList<HVSysAppType> out;
  for (int i = 1; i <= n; ++i)
    out << app(category + QString::number(i), category);
  return out;
}
} // namespace

// Qt Test runs each *_data slot first and then the slot of the same name once per row. The name
// and type in QFETCH must match the column added there. The slots share no state, so a row can be
// added or removed without touching the others.
class TestStoreLayout : public QObject {
  Q_OBJECT
private slots:
  // "myapps" and "store" stay even at zero counts. The other two depend on their own count, and
  // their places are fixed: "webapps" before "store", "archive" after it.
  void tabs_data() {
    QTest::addColumn<int>("webapps");
    QTest::addColumn<int>("archived");
    QTest::addColumn<QStringList>("tabs");
    QTest::newRow("nothing extra") << 0 << 0 << QStringList{"myapps", "store"};
    QTest::newRow("a webapp") << 1 << 0 << QStringList{"myapps", "webapps", "store"};
    QTest::newRow("the only archived app") << 0 << 1 << QStringList{"myapps", "store", "archive"};
    QTest::newRow("both") << 3 << 2 << QStringList{"myapps", "webapps", "store", "archive"};
  }
  void tabs() {
    QFETCH(int, webapps);
    QFETCH(int, archived);
    QFETCH(QStringList, tabs);
    QCOMPARE(visibleAppsTabs(webapps, archived), tabs);
  }

  // The limit is a width per tab: 224 / 2 and 448 / 4 both give 112 and keep the labels, while 223
  // / 2 = 111.5 and 400 / 4 = 100 collapse them. Exactly 112 still counts as wide enough. The
  // widths are written as doubles because Qt Test checks the streamed type against the column's.
  void labelsCollapse_data() {
    QTest::addColumn<double>("width");
    QTest::addColumn<int>("tabs");
    QTest::addColumn<bool>("collapsed");
    QTest::newRow("two tabs, wide") << 224.0 << 2 << false;
    QTest::newRow("two tabs, a pixel short") << 223.0 << 2 << true;
    QTest::newRow("four tabs in 400") << 400.0 << 4 << true;
    QTest::newRow("four tabs in 448") << 448.0 << 4 << false;
  }
  void labelsCollapse() {
    QFETCH(double, width);
    QFETCH(int, tabs);
    QFETCH(bool, collapsed);
    QCOMPARE(tabLabelsCollapsed(width, tabs), collapsed);
  }

  // The counts in the expected subtitles come from the one call in header(), which passes 5
  // installed, 1 web app and 2 archived for every row. Changing those arguments means changing
  // these texts.
  void header_data() {
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("subtitle");
    QTest::newRow("my apps") << "myapps" << "My Apps" << "5 installed";
    QTest::newRow("one webapp") << "webapps" << "Web Apps" << "1 web app";
    QTest::newRow("store") << "store" << "App Store" << "Browse apps";
    QTest::newRow("archive") << "archive" << "Archive" << "2 archived";
  }
  void header() {
    QFETCH(QString, tab);
    QFETCH(QString, title);
    QFETCH(QString, subtitle);
    // Five installed of which two archived: the count includes them.
    const auto h = appsPanelHeader(tab, 5, 1, 2);
    QCOMPARE(h.title, title);
    QCOMPARE(h.subtitle, subtitle);
    // Only the presence of an icon is checked, so another icon may be chosen without breaking the
    // test.
    QVERIFY(!h.icon.isEmpty());
    // The plural form needs its own call, because the rows' count of 1 gives the singular "1 web
    // app".
    QCOMPARE(appsPanelHeader(QStringLiteral("webapps"), 0, 3, 0).subtitle, QStringLiteral("3 web apps"));
  }

  // The order of precedence is visible web app, running app, then the tab. The first two rows use
  // the "store" tab, whose own panel is "store", so a lost precedence shows up as a wrong panel.
  // An empty placeholder column means that the row has no text to check.
  void mainPanel_data() {
    QTest::addColumn<bool>("webApp");
    QTest::addColumn<bool>("running");
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QString>("panel");
    QTest::addColumn<QString>("placeholder");
    QTest::newRow("a visible webapp wins") << true << true << "store" << "webapp" << "";
    QTest::newRow("then the running app") << false << true << "store" << "runner" << "";
    QTest::newRow("webapps placeholder") << false << false << "webapps" << "placeholder" << "Web Apps: Select a WebApp in the left panel";
    QTest::newRow("archive placeholder") << false << false << "archive" << "placeholder" << "Archive: Select an archived app in the left panel";
    QTest::newRow("my apps placeholder") << false << false << "myapps" << "placeholder" << "My Apps: Select an app in the left panel";
    QTest::newRow("the store") << false << false << "store" << "store" << "";
  }
  void mainPanel() {
    QFETCH(bool, webApp);
    QFETCH(bool, running);
    QFETCH(QString, tab);
    QFETCH(QString, panel);
    QFETCH(QString, placeholder);
    QCOMPARE(appsMainPanel(webApp, running, tab), panel);
    // The title and the text are joined with ": " to fit the single column. appsPlaceholder() is
    // called only for rows that expect a text, so its answer for "store" is left open here.
    if (!placeholder.isEmpty()) {
      const auto p = appsPlaceholder(tab);
      QCOMPARE(p.first + QStringLiteral(": ") + p.second, placeholder);
    }
  }

  // The query is trimmed and compared without case as a substring: "  cOUNT " becomes "cOUNT" and
  // is found in "Counter". An empty query matches everything.
  void installedSearch_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("match");
    QTest::newRow("empty") << "" << true;
    QTest::newRow("name, other case, padded") << "  cOUNT " << true;
    QTest::newRow("author") << "halvion" << true;
    QTest::newRow("description only") << "clicks" << false;
  }
  // matchesQuery() sees just the fields it is handed. "clicks" therefore fails here, while the
  // store filter, which also looks at descriptions, finds the counter app by it.
  void installedSearch() {
    QFETCH(QString, query);
    QFETCH(bool, match);
    // The installed list searches name and author only.
    QCOMPARE(matchesQuery({QStringLiteral("Counter"), QStringLiteral("Halvion Inc")}, query), match);
  }

  // An empty query or an empty category switches that filter off; with both empty the catalogue
  // comes back in its own order.
  void storeFilter_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("all") << "" << "" << QStringList{"hello", "counter", "tour"};
    QTest::newRow("description only") << "CLICKS" << "" << QStringList{"counter"};
    QTest::newRow("author") << "someone" << "" << QStringList{"tour"};
    QTest::newRow("category") << "" << "utilities" << QStringList{"hello", "tour"};
    // "greeting" finds hello by its description, but hello is in "utilities", so asking for
    // "games" leaves nothing. Both conditions must hold.
    QTest::newRow("search then category") << "greeting" << "games" << QStringList{};
    // "i" occurs in the descriptions of both hello and counter; the category then leaves only
    // counter.
    QTest::newRow("search within category") << "i" << "games" << QStringList{"counter"};
    QTest::newRow("no match") << "zzz" << "" << QStringList{};
  }
  void storeFilter() {
    QFETCH(QString, query);
    QFETCH(QString, category);
    QFETCH(QStringList, found);
    // Each app differs where a row needs it: tour alone has another author and no description, and
    // counter alone is in "games".
    const QList<HVSysAppType> apps{app(QStringLiteral("hello"), QStringLiteral("utilities"), QStringLiteral("A greeting")),
                                   app(QStringLiteral("counter"), QStringLiteral("games"), QStringLiteral("Counts clicks")),
                                   app(QStringLiteral("tour"), QStringLiteral("utilities"), QString(), QStringLiteral("Someone"))};
    QCOMPARE(ids(filterStoreApps(apps, query, category)), found);
  }

  // Picks replace the fallback and are not topped up: one pick gives one card, not six. Eight
  // catalogue apps are used so that the cut at six is visible, and an empty catalogue gives an
  // empty list.
  void recommended() {
    const auto all = numbered(QStringLiteral("a"), 8);
    // An empty pick list shows the first six catalogue apps.
    QCOMPARE(ids(recommendedOrFirst({}, all)), (QStringList{"a1", "a2", "a3", "a4", "a5", "a6"}));
    QCOMPARE(ids(recommendedOrFirst({all.at(7)}, all)), QStringList{"a8"});
    QCOMPARE(ids(recommendedOrFirst({}, {})), QStringList{});
  }

  // The link appears from four apps on, although cards are cut only above six. With four apps all
  // four are shown and the link is there too, so seeAll does not mean that something is hidden.
  void sections_data() {
    QTest::addColumn<int>("apps");
    QTest::addColumn<int>("cards");
    QTest::addColumn<bool>("seeAll");
    QTest::newRow("three: no link") << 3 << 3 << false;
    QTest::newRow("four: a link") << 4 << 4 << true;
    QTest::newRow("nine: six cards") << 9 << 6 << true;
  }
  void sections() {
    QFETCH(int, apps);
    QFETCH(int, cards);
    QFETCH(bool, seeAll);
    // The number in each category equals the apps supplied for it: the row's value for "games", 0
    // for "design" and 1 for "tools". Keep them in step when adding a category.
    const QList<AppCategory> categories{{QStringLiteral("games"), QStringLiteral("Games"), apps},
                                        {QStringLiteral("design"), QStringLiteral("Design"), 0},
                                        {QStringLiteral("tools"), QString(), 1}};
    // The tools app is put before the games apps on purpose: the sections must follow the category
    // list, where "games" comes first, and not the order of the apps.
    const auto s = browseSections(categories, numbered(QStringLiteral("tools"), 1) + numbered(QStringLiteral("games"), apps));
    // Service order kept, the empty category left out, a nameless one titled by its ID.
    QCOMPARE(s.size(), 2);
    QCOMPARE(s.at(0).title, QStringLiteral("Games"));
    QCOMPARE(s.at(0).apps.size(), cards);
    QCOMPARE(s.at(0).seeAll, seeAll);
    QCOMPARE(s.at(1).title, QStringLiteral("tools"));
    QVERIFY(!s.at(1).seeAll);
  }

  // Chips and the menu have separate mappings with different fallbacks, "package" and "globe". A
  // category can be known to one and not the other: "security" has its own chip but the menu's
  // fallback, "communication" the reverse. The empty category stands for all apps and has its own
  // menu icon.
  void icons_data() {
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QString>("menu");
    QTest::newRow("all") << "" << "package" << "layout-grid";
    QTest::newRow("utilities") << "utilities" << "wrench" << "settings";
    QTest::newRow("design") << "design" << "palette" << "sparkles";
    QTest::newRow("games") << "games" << "gamepad-2" << "gamepad-2";
    QTest::newRow("productivity") << "productivity" << "clipboard" << "briefcase";
    QTest::newRow("security") << "security" << "lock" << "globe";
    QTest::newRow("social") << "social" << "message-circle" << "globe";
    QTest::newRow("communication") << "communication" << "package" << "message-square";
    QTest::newRow("media") << "media" << "music" << "music";
    QTest::newRow("developer") << "developer" << "code" << "globe";
    QTest::newRow("other") << "weather" << "package" << "globe";
  }
  void icons() {
    QFETCH(QString, category);
    QFETCH(QString, chip);
    QFETCH(QString, menu);
    QCOMPARE(storeChipIcon(category), chip);
    QCOMPARE(storeMenuIcon(category), menu);
  }

  // The name is cut out only when both the leading @ and the server part are present:
  // "@alice:localhost" gives "alice". Anything else is shown unchanged, so "@alice" keeps its
  // sigil.
  void owners_data() {
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("shown");
    QTest::newRow("matrix id") << "@alice:localhost" << "alice";
    QTest::newRow("no sigil") << "alice" << "alice";
    QTest::newRow("sigil without server") << "@alice" << "@alice";
    QTest::newRow("empty") << "" << "";
  }
  void owners() {
    QFETCH(QString, owner);
    QFETCH(QString, shown);
    QCOMPARE(webAppOwner(owner), shown);
  }

  // A proper URL is reduced to its host, without path or query. Text with no host in it comes back
  // as it is, not as an empty string.
  void hostNames_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("host");
    QTest::newRow("https") << "https://board.example.org/path?q=1" << "board.example.org";
    QTest::newRow("not a url") << "not a url" << "not a url";
    QTest::newRow("empty") << "" << "";
  }
  void hostNames() {
    QFETCH(QString, url);
    QFETCH(QString, host);
    QCOMPARE(urlHostName(url), host);
  }

  // The dragged item is taken out first and then inserted at the target index of the shortened
  // list. For 0 onto 2, removing a leaves b, c, and inserting at 2 gives b, c, a. For 2 onto 0, c
  // goes in front of a, b.
  void dragReorder_data() {
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("target");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("first onto third") << 0 << 2 << QStringList{"b", "c", "a"};
    QTest::newRow("third onto first") << 2 << 0 << QStringList{"c", "a", "b"};
    QTest::newRow("second onto third") << 1 << 2 << QStringList{"a", "c", "b"};
    QTest::newRow("onto itself") << 1 << 1 << QStringList{"a", "b", "c"};
    // Index 3 is one past the end of three items. It is refused and not taken as "append", so the
    // order stays as it was.
    QTest::newRow("target out of range") << 0 << 3 << QStringList{"a", "b", "c"};
    QTest::newRow("source out of range") << -1 << 0 << QStringList{"a", "b", "c"};
  }
  void dragReorder() {
    QFETCH(int, source);
    QFETCH(int, target);
    QFETCH(QStringList, order);
    QCOMPARE(dragReordered({"a", "b", "c"}, source, target), order);
  }
};

// Runs the slots under a QCoreApplication, without a GUI, so the layout rules must stay free of
// widgets and screens. The .moc include below is needed because the Q_OBJECT class is defined in
// this source file.
QTEST_GUILESS_MAIN(TestStoreLayout)
#include "test_store_layout.moc"
