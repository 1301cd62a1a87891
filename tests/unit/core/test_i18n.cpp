// Catalogue lookup: plural choice, placeholders, defaults, missing keys, and the shipped catalogue.
#include "core/i18n.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace hv::i18n;

namespace {
// Checks translation lookup in two ways: table rows run against the small catalogue in this JSON
// text, and one pass goes over the catalogue compiled into the program. initTestCase fills the
// shared m_cat once, and the lookup and default tests only read it. The tests of malformed input
// and of the shipped file load a Catalogue of their own, so they leave m_cat alone. The free
// functions t() and language() and the QML object take no catalogue argument and answer from the
// program's own one, not from this sample.
const char *SAMPLE = R"({
  "folders": {"chat_count_zero": "No chats", "chat_count_one": "{{count}} chat", "chat_count_other": "{{count}} chats"},
  "room": {"member_count_one": "{{count}} member", "member_count_other": "{{count}} members",
           "bare": "Bare {{count}}", "joined": "{{sender}} joined {{name}}",
           "spaced": "Hi {{ name }}!", "twice": "{{name}} and {{name}}"},
  "auth": {"sign_in": "Sign in", "room": "auth.room is not room.*"}
})";
}

class I18nTest : public QObject {
  Q_OBJECT
  Catalogue m_cat;

private slots:
  // Qt Test calls this once before the first test. If loading fails here, the remaining tests are
  // not run, so none of them meets an empty m_cat.
  void initTestCase() {
    QString error;
    QVERIFY2(m_cat.loadJson(SAMPLE, &error), qPrintable(error));
  }

  // The values streamed into a row must match the columns in order and type, which Qt Test checks
  // only at run time. A plain text literal is stored as a QString.
  void lookup_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariantMap>("params");
    QTest::addColumn<QString>("expected");
    QTest::newRow("zero form first") << "folders.chat_count" << QVariantMap{{"count", 0}} << "No chats";
    QTest::newRow("one") << "folders.chat_count" << QVariantMap{{"count", 1}} << "1 chat";
    QTest::newRow("other") << "folders.chat_count" << QVariantMap{{"count", 2}} << "2 chats";
    // member_count has no _zero entry in the sample, so 0 takes the _other text and becomes "0
    // members".
    QTest::newRow("zero without zero form is other") << "room.member_count" << QVariantMap{{"count", 0}} << "0 members";
    // A whole number held as a double must pick the singular and print as "1", not "1.0".
    QTest::newRow("one as double") << "room.member_count" << QVariantMap{{"count", 1.0}} << "1 member";
    QTest::newRow("fraction is other") << "room.member_count" << QVariantMap{{"count", 1.5}} << "1.5 members";
    QTest::newRow("negative one is other") << "room.member_count" << QVariantMap{{"count", -1}} << "-1 members";
    QTest::newRow("count given as text") << "room.member_count" << QVariantMap{{"count", "1"}} << "1 member";
    // The sample has neither room.bare_one nor room.bare_other, so a count of 3 has to end at
    // room.bare itself and still fill {{count}}.
    QTest::newRow("count falls back to bare key") << "room.bare" << QVariantMap{{"count", 3}} << "Bare 3";
    // Without a count no plural suffix is chosen, and the sample has no plain room.member_count,
    // so the key comes back as the text.
    QTest::newRow("plural key without count is missing") << "room.member_count" << QVariantMap{} << "room.member_count";
    QTest::newRow("nested namespace") << "auth.sign_in" << QVariantMap{} << "Sign in";
    QTest::newRow("same key other namespace") << "auth.room" << QVariantMap{} << "auth.room is not room.*";
    QTest::newRow("namespace alone is no text") << "auth" << QVariantMap{} << "auth";
    QTest::newRow("missing key shows key") << "nope.nothing" << QVariantMap{} << "nope.nothing";
    // The key must come back as the caller wrote it, without a plural suffix such as _other.
    QTest::newRow("missing key with count shows bare key") << "nope.items" << QVariantMap{{"count", 2}} << "nope.items";
    QTest::newRow("two placeholders") << "room.joined" << QVariantMap{{"sender", "Ann"}, {"name", "Lab"}} << "Ann joined Lab";
    // Lookup does no escaping, so a caller that shows the result as rich text has to escape the
    // values itself.
    QTest::newRow("markup inserted unchanged") << "room.joined"
                                               << QVariantMap{{"sender", "<b>&amp;"}, {"name", "<script>x</script>"}}
                                               << "<b>&amp; joined <script>x</script>";
    // The inserted value looks like a placeholder whose name is also supplied. Replacing in
    // repeated passes would give "Lab joined Lab", so the text must be filled in a single pass.
    QTest::newRow("value is not interpolated again") << "room.joined" << QVariantMap{{"sender", "{{name}}"}, {"name", "Lab"}}
                                                     << "{{name}} joined Lab";
    QTest::newRow("spaces inside braces") << "room.spaced" << QVariantMap{{"name", "Bo"}} << "Hi Bo!";
    QTest::newRow("repeated placeholder") << "room.twice" << QVariantMap{{"name", "X"}} << "X and X";
    QTest::newRow("unknown placeholder kept") << "room.joined" << QVariantMap{{"sender", "Ann"}} << "Ann joined {{name}}";
  }
  void lookup() {
    QFETCH(QString, key);
    QFETCH(QVariantMap, params);
    QFETCH(QString, expected);
    // A null default means that a missing key yields the key itself, which the "missing" rows rely
    // on.
    QCOMPARE(m_cat.lookup(key, params, nullptr), expected);
  }

  // The default is used only when the key is missing, and its placeholders are filled like those
  // of a catalogue text: panelId p1 gives "Panel p1". An existing key such as auth.sign_in ignores
  // it.
  void defaultText() {
    const QString fallback = QStringLiteral("Panel {{panelId}}");
    QCOMPARE(m_cat.lookup("panels.custom", {{"panelId", "p1"}}, &fallback), QStringLiteral("Panel p1"));
    QCOMPARE(m_cat.lookup("auth.sign_in", {}, &fallback), QStringLiteral("Sign in"));
  }

  // Each row breaks one rule of the format: valid JSON, an object at the root, an object for each
  // namespace, and a string for each text.
  void rejectsMalformedCatalogues_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("not json") << QByteArray("{");
    QTest::newRow("array root") << QByteArray("[]");
    QTest::newRow("namespace not object") << QByteArray(R"({"common": "Retry"})");
    QTest::newRow("text not string") << QByteArray(R"({"common": {"retry": 1}})");
    QTest::newRow("three levels") << QByteArray(R"({"common": {"retry": {"x": "y"}}})");
  }
  void rejectsMalformedCatalogues() {
    QFETCH(QByteArray, json);
    Catalogue c;
    QString error;
    QVERIFY(!c.loadJson(json, &error));
    QVERIFY(!error.isEmpty());
    // A failed load must not leave part of its entries behind.
    QCOMPARE(c.size(), 0);
  }

  // The catalogue compiled into the program: parses, two levels, no empty texts, plural pairs.
  void shippedCatalogue() {
    QFile file(QStringLiteral(":/locales/en.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    Catalogue c;
    QString error;
    QVERIFY2(c.loadJson(file.readAll(), &error), qPrintable(error));
    QCOMPARE(catalogue().size(), c.size());
    // Placeholder names the program passes; a misspelt one would show "{{...}}" to the user.
    static const QStringList placeholders = QStringLiteral(
        "alias appId count current date email fileSize filter first index label level limit max maxSize minutes name newName number "
        "others panel panelId percent query reason roomId second seconds sender server size target time total userId version")
                                                .split(QLatin1Char(' '));
    static const QRegularExpression placeholder(QStringLiteral("\\{\\{\\s*([^}]*?)\\s*\\}\\}"));
    static const QRegularExpression name(QStringLiteral("^[a-z][a-z0-9_]*\\.[a-z0-9][a-z0-9_]*$"));
    int placeholdersSeen = 0;
    for (const QString &key : c.keys()) {
      QVERIFY2(name.match(key).hasMatch(), qPrintable(key));
      QVERIFY2(!c.raw(key).trimmed().isEmpty(), qPrintable(key + QStringLiteral(" is empty")));
      for (auto it = placeholder.globalMatch(c.raw(key)); it.hasNext();) {
        const QString used = it.next().captured(1);
        ++placeholdersSeen;
        QVERIFY2(placeholders.contains(used), qPrintable(key + QStringLiteral(" uses unknown placeholder ") + used));
      }
      if (key.endsWith(QLatin1String("_one"))) {
        const QString other = key.chopped(4) + QStringLiteral("_other");
        QVERIFY2(c.contains(other), qPrintable(key + QStringLiteral(" lacks its _other form")));
      }
    }
    QVERIFY(placeholdersSeen > 50);
    QCOMPARE(t("common.retry"), QStringLiteral("Retry"));
    QCOMPARE(t("folders.chat_count", {{"count", 0}}), c.raw("folders.chat_count_zero"));
    QCOMPARE(t("room.member_count", {{"count", 2}}), QStringLiteral("2 members"));
    QCOMPARE(t("no.such_key", "Fallback"), QStringLiteral("Fallback"));
    QCOMPARE(t("no.such_key", QStringLiteral("{{n}} left"), {{"n", 3}}), QStringLiteral("3 left"));
    QCOMPARE(language(), QStringLiteral("en"));
  }

  // Reading language through property() goes by name, as a QML binding does, so renaming the
  // property breaks this test even though it still compiles.
  void qmlObjectUsesCatalogue() {
    I18nQml qml;
    QCOMPARE(qml.t("room.member_count", {{"count", 1}}), QStringLiteral("1 member"));
    QCOMPARE(qml.tOr("no.such_key", QStringLiteral("Dflt")), QStringLiteral("Dflt"));
    QCOMPARE(qml.property("language").toString(), QStringLiteral("en"));
  }
};

QTEST_GUILESS_MAIN(I18nTest)
#include "test_i18n.moc"
