// The store as a person browses it, against the development catalogue: the sidebar's category
// menu with its counts, the browse view's picks and sections, choosing a category (from the
// menu or a chip, and the same chip again to clear it), "Show all", a search that matches only
// a description, and an entry's detail view.
#include "support/dev_appstore.h"
#include "support/qml_harness.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QTest>

namespace {
constexpr int WAIT_MS = 30000;

// Every accessible name shown in the view's tree, in order.
void names(QQuickItem *item, QStringList &out) {
  if (!item || !item->isVisible())
    return;
  const QString name = hv::test::accessibleName(item);
  if (!name.isEmpty())
    out << name;
  for (QQuickItem *child : item->childItems())
    names(child, out);
}
QQuickItem *byName(QQuickItem *item, const QString &name) {
  if (!item || !item->isVisible())
    return nullptr;
  if (hv::test::accessibleName(item) == name)
    return item;
  for (QQuickItem *child : item->childItems())
    if (QQuickItem *found = byName(child, name))
      return found;
  return nullptr;
}
} // namespace

class TestAppStore : public QObject {
  Q_OBJECT
  hvtest::DevAppStore m_store;
  hv::test::QmlHarness m_ui;

  QStringList shownNames() {
    QStringList out;
    names(m_ui.root(), out);
    return out;
  }
  bool press(const QString &name) {
    QQuickItem *item = byName(m_ui.root(), name);
    if (!item)
      qWarning() << "nothing named" << name << "in" << shownNames();
    return item && m_ui.click(item);
  }

private slots:
  void initTestCase() {
    QVERIFY(m_store.start(hvtest::DevAppStore::toolDir() + QStringLiteral("/apps")));
    // Read once, at the first use of the catalogue's address.
    qputenv("HALVION_DEV_STORE_URL", m_store.url().toUtf8());
    qputenv("HALVION_DEV_GATEWAY_URL", m_store.url().toUtf8());
  }
  void cleanup() { m_ui.reset(); }

  void browseByCategory() {
    const QByteArray qml = R"(
      import QtQuick
      import apps
      import Halvion 1.0
      Item {
        id: root
        width: 1200; height: 800
        property string category
        AppsSection { id: section; Component.onCompleted: refresh() }
        WebAppsSection { id: web; Component.onCompleted: refresh() }
        AppStoreMenu {
          objectName: "menu"
          width: 280; height: parent.height
          section: section
          selectedCategory: root.category
          onCategoryChosen: (c) => root.category = c
        }
        AppStoreContent {
          objectName: "store"
          x: 280; width: parent.width - 280; height: parent.height
          section: section
          webSection: web
          category: root.category
          onCategoryChosen: (c) => root.category = c
        }
      })";
    QQuickItem *root = m_ui.loadQml(qml, QUrl(QStringLiteral("file:///app-store-test.qml")));
    QVERIFY(root);
    QVERIFY(m_ui.show());

    // The menu: all apps first with the sum of the counts, then the service's categories.
    QTRY_VERIFY_WITH_TIMEOUT(shownNames().contains(QStringLiteral("Recommended for you")), WAIT_MS);
    QStringList seen = shownNames();
    const qsizetype all = seen.indexOf(QStringLiteral("Halvion Apps"));
    QVERIFY2(all >= 0, qPrintable(seen.join(QLatin1String(" | "))));
    // The development catalogue lists its categories as its apps come: games first.
    QCOMPARE(seen.mid(all, 3), (QStringList{"Halvion Apps", "Games", "Utilities"}));
    QVERIFY2(seen.contains(QStringLiteral("7 apps available")), qPrintable(seen.join(QLatin1String(" | "))));
    // Browse: the picks, then one section per category with its apps; "See all" only above three
    // (six utilities, one game).
    QVERIFY(seen.contains(QStringLiteral("Hello, Halvion Inc")));
    QVERIFY(seen.lastIndexOf(QStringLiteral("Utilities")) > seen.indexOf(QStringLiteral("Recommended for you")));
    QVERIFY(seen.lastIndexOf(QStringLiteral("Games")) > seen.indexOf(QStringLiteral("Recommended for you")));
    QVERIFY(seen.contains(QStringLiteral("See all Utilities")));
    QVERIFY(!seen.contains(QStringLiteral("See all Games")));
    m_ui.shot(QStringLiteral("app-store-browse.png"));

    // A category from the menu: its title, "Show all" and only its apps.
    QVERIFY(press(QStringLiteral("Games")));
    QCOMPARE(root->property("category").toString(), QStringLiteral("games"));
    QTRY_VERIFY(shownNames().contains(QStringLiteral("Show all")));
    seen = shownNames();
    QVERIFY(seen.contains(QStringLiteral("Counter, Halvion Inc")));
    QVERIFY(!seen.contains(QStringLiteral("Hello, Halvion Inc")));
    QVERIFY(!seen.contains(QStringLiteral("Recommended for you")));
    m_ui.shot(QStringLiteral("app-store-category.png"));
    QVERIFY(press(QStringLiteral("Show all")));
    QCOMPARE(root->property("category").toString(), QString());
    QTRY_VERIFY(shownNames().contains(QStringLiteral("Recommended for you")));

    // The same chip twice: chosen, then cleared. The chips are the store's own (the second
    // "Utilities" in the tree: the menu's row comes first).
    auto chip = [&](const QString &name) {
      QQuickItem *store = hv::test::findInTree(m_ui.root(), QStringLiteral("store"));
      return byName(store, name);
    };
    QVERIFY(chip(QStringLiteral("Utilities")));
    QVERIFY(m_ui.click(chip(QStringLiteral("Utilities"))));
    QCOMPARE(root->property("category").toString(), QStringLiteral("utilities"));
    QTRY_VERIFY(shownNames().contains(QStringLiteral("Host Tour, Halvion Inc")));
    QVERIFY(!shownNames().contains(QStringLiteral("Counter, Halvion Inc")));
    QVERIFY(m_ui.click(chip(QStringLiteral("Utilities"))));
    QCOMPARE(root->property("category").toString(), QString());

    // A search finds text that only a description holds; one that matches nothing says so.
    QQuickItem *search = byName(hv::test::findInTree(m_ui.root(), QStringLiteral("store")), QStringLiteral("Search apps..."));
    QVERIFY(search);
    search->setProperty("text", QStringLiteral("clicks"));
    QTRY_VERIFY(shownNames().contains(QStringLiteral("1 result for \"clicks\"")));
    QVERIFY(shownNames().contains(QStringLiteral("Counter, Halvion Inc")));
    QVERIFY(!shownNames().contains(QStringLiteral("Hello, Halvion Inc")));
    search->setProperty("text", QStringLiteral("nothing like it"));
    QTRY_VERIFY(shownNames().contains(QStringLiteral("No apps found")));
    search->setProperty("text", QString());

    // A card opens its detail view: version, category with a capital, install.
    QTRY_VERIFY(byName(m_ui.root(), QStringLiteral("Counter, Halvion Inc")));
    QVERIFY(press(QStringLiteral("Counter, Halvion Inc")));
    QTRY_VERIFY(shownNames().contains(QStringLiteral("Install Counter")));
    seen = shownNames();
    QVERIFY(seen.contains(QStringLiteral("Version: 1.0.0")));
    QVERIFY(seen.contains(QStringLiteral("Category: Games")));
    // The catalogue's figures for the app (the development gateway counts from zero).
    QTRY_VERIFY_WITH_TIMEOUT(shownNames().contains(QStringLiteral("Usage: 0 installs · 0 launches")), WAIT_MS);
    m_ui.shot(QStringLiteral("app-store-detail.png"));
    QVERIFY(press(QStringLiteral("Back")));
    QTRY_VERIFY(shownNames().contains(QStringLiteral("Recommended for you")));
  }
};

int main(int argc, char **argv) {
  QGuiApplication app(argc, argv);
  TestAppStore test;
  return QTest::qExec(&test, argc, argv);
}
#include "test_app_store.moc"
