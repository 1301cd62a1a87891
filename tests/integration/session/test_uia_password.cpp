// The password stage of in-app authentication against Synapse: deleting another device of
// the user is answered with a challenge, the stage sends the password with the session, a
// wrong password shows "Invalid Password!" and the right one finishes the request.
#include "session/uia.h"
#include "support/homeserver.h"

#include <QJsonArray>
#include <QTest>

using namespace hv;
using hv::test::TestHomeserver;
using hv::test::TestUser;

// Deletes a second device of a fresh user through runWithUIA() and answers the server's password
// challenge as a person would. The request's challenge arrives as a UIAAction, from which an
// ActionUIAState is built; the attempts of each row are then played on that one state object. At
// the end the state's outcome, the handlers called and the server's own view of the device must
// agree.
class TestUiaPassword : public QObject {
  Q_OBJECT
  TestHomeserver hs = TestHomeserver::fromEnvironment();

  // Signs in over the plain API, which gives the user a further device beside the one whose token
  // makes the request. A failed login yields an empty string, which the caller checks.
  QString secondDevice(const TestUser &u) {
    const auto r = test::requestJson("POST", hs.baseUrl() + QStringLiteral("/_matrix/client/v3/login"),
                                     QJsonObject{{QStringLiteral("type"), QStringLiteral("m.login.password")},
                                                 {QStringLiteral("identifier"), QJsonObject{{QStringLiteral("type"), QStringLiteral("m.id.user")},
                                                                                            {QStringLiteral("user"), u.localpart}}},
                                                 {QStringLiteral("password"), u.password}});
    return r.body.value(QStringLiteral("device_id")).toString();
  }
  int deviceStatus(const TestUser &u, const QString &device) {
    return test::requestJson("GET", hs.baseUrl() + QStringLiteral("/_matrix/client/v3/devices/") + device, {}, u.accessToken).status;
  }

private slots:
  void initTestCase() { QVERIFY2(hs.isValid(), "the homeserver fixture is not running"); }

  void deleteAnotherDevice_data() {
    QTest::addColumn<QStringList>("attempts"); // "right", "wrong" or "cancel"
    QTest::addColumn<QString>("outcome");
    QTest::newRow("right password") << QStringList{"right"} << "resolved";
    QTest::newRow("wrong, then right") << QStringList{"wrong", "right"} << "resolved";
    QTest::newRow("wrong, then cancel") << QStringList{"wrong", "cancel"} << "rejected";
  }
  void deleteAnotherDevice() {
    QFETCH(QStringList, attempts);
    QFETCH(QString, outcome);
    const TestUser u = hs.registerUser(QStringLiteral("uia"));
    const QString other = secondDevice(u);
    QVERIFY(!other.isEmpty());
    QCOMPARE(deviceStatus(u, other), 200);

    QObject ctx;
    // Empty until the server's challenge has arrived, which makes it the condition to wait for.
    std::optional<uia::UIAAction> action;
    // Counters and not flags, so that a handler called twice fails the test too.
    int resolved = 0, rejected = 0;
    std::optional<Error> reason;
    uia::runWithUIA(uia::authenticatedJsonRequest(hs.baseUrl(), u.accessToken, "POST",
                                                  QStringLiteral("/_matrix/client/v3/delete_devices"),
                                                  QJsonObject{{QStringLiteral("devices"), QJsonArray{other}}}, &ctx),
                    [&](uia::UIAAction a) { action = std::move(a); }, [&](const QJsonObject &) { ++resolved; },
                    [&](std::optional<Error> r) { ++rejected; reason = r; });
    QTRY_VERIFY_WITH_TIMEOUT(action.has_value(), 15000);
    uia::ActionUIAState state(*action, u.userId, hs.baseUrl());
    QVERIFY(state.supported());
    QCOMPARE(state.stageType(), QStringLiteral("m.login.password"));
    QCOMPARE(state.current(), 1);
    QCOMPARE(state.total(), 1);
    QCOMPARE(state.errorText(), QString()); // first challenge: no error

    for (const QString &a : attempts) {
      if (a == QLatin1String("cancel")) {
        state.cancel();
        break;
      }
      state.submitPassword(a == QLatin1String("right") ? u.password : QStringLiteral("not-it"));
      // The state must be busy as soon as submitPassword() returns; otherwise the wait below would
      // end before the answer is in.
      QVERIFY(state.busy());
      QTRY_VERIFY_WITH_TIMEOUT(!state.busy(), 15000);
      if (a == QLatin1String("wrong")) {
        // A wrong password leaves the request open, so the next attempt can go to the same state
        // object.
        QCOMPARE(state.outcome(), QStringLiteral("running"));
        QCOMPARE(state.errorText(), QStringLiteral("Invalid Password!"));
      }
    }
    QCOMPARE(state.outcome(), outcome);
    QCOMPARE(resolved, outcome == QLatin1String("resolved") ? 1 : 0);
    QCOMPARE(rejected, outcome == QLatin1String("rejected") ? 1 : 0);
    if (rejected)
      QVERIFY(!reason); // a cancel carries no reason
    // Asks the server itself: 404 shows that the device is really gone, and after a cancel it must
    // still answer 200.
    QCOMPARE(deviceStatus(u, other), outcome == QLatin1String("resolved") ? 404 : 200);
  }
};

QTEST_MAIN(TestUiaPassword)
#include "test_uia_password.moc"
