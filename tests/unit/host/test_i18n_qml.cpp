// The catalogue as QML sees it: `import Halvion 1.0` and I18n.t(key, {values}).
#include "core/i18n.h"
#include "host/qml_registration.h"

#include <QDirIterator>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QtTest>

// Checks the two sides of the contract: what a lookup returns when QML makes it, and that the keys
// written in the views exist in the catalogue.
class I18nQmlTest : public QObject {
  Q_OBJECT

private slots:
  void lookupsFromQml_data() {
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << R"(I18n.t("common.retry"))" << "Retry";
    // count does two jobs here: it picks the plural form and fills the number into the text.
    QTest::newRow("plural from a JS object") << R"(I18n.t("room.member_count", {count: 2}))" << "2 members";
    QTest::newRow("zero form") << R"(I18n.t("folders.chat_count", {count: 0}))" << "No chats";
    QTest::newRow("markup stays text") << R"(I18n.t("chat.typing_single", {name: "<b>x</b>"}))" << "<b>x</b> is typing";
    // A missing key comes back as itself, which is why a wrong key in a view would show on screen.
    QTest::newRow("missing key") << R"(I18n.t("nope.none"))" << "nope.none";
    QTest::newRow("default text") << R"(I18n.tOr("nope.none", "Panel {{panelId}}", {panelId: "p"}))" << "Panel p";
    QTest::newRow("language") << R"(I18n.language)" << "en";
  }
  void lookupsFromQml() {
    QFETCH(QString, expression);
    QFETCH(QString, expected);
    QQmlEngine engine;
    hv::host::registerQmlTypes(engine);
    QQmlComponent component(&engine);
    // The expression becomes a binding on a string property. It is evaluated when create() builds
    // the object, so the result can be read from C++ as an ordinary property.
    component.setData(("import QtQml\nimport Halvion 1.0\nQtObject { property string value: " + expression + " }").toUtf8(),
                      QUrl(QStringLiteral("qrc:/test.qml")));
    std::unique_ptr<QObject> object(component.create());
    // create() returns null when the source doesn't compile, for example when the import is not
    // registered. The error string then names the cause.
    QVERIFY2(object, qPrintable(component.errorString()));
    QCOMPARE(object->property("value").toString(), expected);
  }

  // Views take every text from the one catalogue: no qsTr, and each key a view names literally
  // has a text there (itself or its plural forms), so no view shows a bare key.
  void viewsNameCatalogueKeys() {
    // HALVION_SOURCE_DIR must point at the source tree. If it is unset the root becomes "/qml",
    // and a scan that finds no keys fails at the last check.
    const QString root = qEnvironmentVariable("HALVION_SOURCE_DIR") + QStringLiteral("/qml");
    // Matches I18n.t( and I18n.tOr( followed by a string in double quotes and captures that
    // string. A key held in a variable or written in single quotes is not matched and so not
    // checked.
    static const QRegularExpression literalKey(QStringLiteral("I18n\\.t(?:Or)?\\(\\s*\"([^\"]+)\""));
    const hv::i18n::Catalogue &c = hv::i18n::catalogue();
    // Collected over all files and checked once after the loop, so one run lists every problem.
    QStringList problems;
    int keysSeen = 0;
    QDirIterator it(root, {QStringLiteral("*.qml"), QStringLiteral("*.js")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      QFile f(it.next());
      QVERIFY(f.open(QIODevice::ReadOnly));
      const QString text = QString::fromUtf8(f.readAll());
      const QString name = QDir(root).relativeFilePath(f.fileName());
      if (text.contains(QLatin1String("qsTr(")))
        problems << name + QStringLiteral(": qsTr");
      for (auto m = literalKey.globalMatch(text); m.hasNext();) {
        const QString key = m.next().captured(1);
        ++keysSeen;
        // A key with plural forms may have no entry of its own. For "a.b" an entry "a.b_other" is
        // enough.
        if (!c.contains(key) && !c.contains(key + QStringLiteral("_other")))
          problems << name + QStringLiteral(": ") + key;
      }
    }
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    // Without this the test would pass when the scan found no files or the pattern stopped
    // matching.
    QVERIFY(keysSeen > 100);
  }
};

QTEST_MAIN(I18nQmlTest)
#include "test_i18n_qml.moc"
