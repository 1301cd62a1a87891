// The catalogue as QML sees it: `import Halvion 1.0` and I18n.t(key, {values}).
#include "core/i18n.h"
#include "host/qml_registration.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QtTest>

class I18nQmlTest : public QObject {
  Q_OBJECT

private slots:
  void lookupsFromQml_data() {
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << R"(I18n.t("common.retry"))" << "Retry";
    QTest::newRow("plural from a JS object") << R"(I18n.t("room.member_count", {count: 2}))" << "2 members";
    QTest::newRow("zero form") << R"(I18n.t("folders.chat_count", {count: 0}))" << "No chats";
    QTest::newRow("markup stays text") << R"(I18n.t("chat.typing_single", {name: "<b>x</b>"}))" << "<b>x</b> is typing";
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
    component.setData(("import QtQml\nimport Halvion 1.0\nQtObject { property string value: " + expression + " }").toUtf8(),
                      QUrl(QStringLiteral("qrc:/test.qml")));
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    QCOMPARE(object->property("value").toString(), expected);
  }
};

QTEST_MAIN(I18nQmlTest)
#include "test_i18n_qml.moc"
