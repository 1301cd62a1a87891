// The devices page's state against the local homeserver, on the client the start-up path makes
// from a stored session: this device apart from the others (never offered for sign-out), names
// and last activity, renaming, and signing devices out: the first attempt asks for the password,
// a wrong one says "Incorrect password", the right one removes the device; several at once.
#include "../../matrix/matrix_test_util.h"
#include "core/kv_store.h"
#include "features/security/devices_controller.h"
#include "session/client/client_lifecycle.h"
#include "session/client/client_root.h"
#include "session/session.h"
#include "support/crypto_test_client.h"
#include "support/stored_session.h"

#include <QSignalSpy>
#include <QtTest>

using namespace hv;
using namespace hv::test;

namespace {
// Drives DevicesController on a client restored from a stored session and compares its list with
// the one the server gives over raw HTTP. All tests share that one client, but each makes its own
// controller and logs in extra devices to act on. A sign-out goes through the controller in steps:
// an attempt without a password brings up the server's challenge, and a later one with the
// password completes it. The account keeps devices from earlier tests, so checks look for
// particular ids and not for fixed totals.
QStringList idsOf(const QVariantList &devices) {
  QStringList out;
  for (const QVariant &d : devices)
    out.append(d.toMap().value(QStringLiteral("deviceId")).toString());
  return out;
}
// Asks the server directly, so the result does not depend on the controller's state. A failed
// request gives an empty list, so a device's absence means more when another is also shown to be
// present.
QStringList serverDevices(const TestHomeserver &hs, const TestUser &u) {
  const JsonReply r = requestJson("GET", hs.baseUrl() + QStringLiteral("/_matrix/client/v3/devices"), {}, u.accessToken);
  QStringList out;
  for (const QJsonValue &d : r.body.value(QLatin1String("devices")).toArray())
    out.append(d.toObject().value(QLatin1String("device_id")).toString());
  return out;
}
} // namespace

class DevicesTest : public QObject {
  Q_OBJECT
  TestHomeserver hs = TestHomeserver::fromEnvironment();
  TestUser me;
  std::unique_ptr<client::ClientRoot> root;

  void reloadAndWait(security::DevicesController &c) {
    c.reload();
    QTRY_VERIFY_WITH_TIMEOUT(!c.loading(), 20000);
  }

private slots:
  void initTestCase() {
    QVERIFY2(hs.isValid(), "homeserver fixture not running");
    // Replaces the page loader with one that does nothing, so a page change requested by the
    // session code has no effect here.
    client::setPageLoader([](const QString &) {});
    me = hs.registerUser(QStringLiteral("devme"));
    // The store and the session cache are emptied together, so that begin() below can find nothing
    // but the session saved here.
    KvStore::instance().clear();
    session::resetSessionCache();
    const auto login = libraryLogin(hs, me);
    QVERIFY2(login.ok(), why(login).constData());
    // Must come before begin(), which takes the session from storage; the login result is not
    // passed to the root.
    QVERIFY(storeSession(hs, login.value()));
    root = std::make_unique<client::ClientRoot>();
    root->begin();
    QTRY_COMPARE_WITH_TIMEOUT(root->phase(), QStringLiteral("ready"), 60000);
  }

  void cleanupTestCase() { root.reset(); }

  void listsThisDeviceApartAndRenames() {
    // Logged in before the controller gets its client, so the first load already includes it.
    const TestUser other = loginNewDevice(hs, me);
    security::DevicesController c;
    c.setClient(root->client());
    // Relies on setClient starting the load at once; were loading() still false here, the wait
    // would end on an empty list.
    QTRY_VERIFY_WITH_TIMEOUT(!c.loading(), 20000);
    const QString thisId = root->client()->deviceId();
    QCOMPARE(c.thisDevice().value(QStringLiteral("deviceId")).toString(), thisId);
    QVERIFY(!idsOf(c.otherDevices()).contains(thisId));
    QVERIFY(idsOf(c.otherDevices()).contains(other.deviceId));
    // The count includes this device: two others make three.
    QCOMPARE(c.deviceCount(), int(c.otherDevices().size()) + 1);
    // Nothing vouches for this device yet (no cross-signing on the account).
    QVERIFY(c.deviceStatus() != QStringLiteral("verified"));
    QCOMPARE(c.secretStorage(), QStringLiteral("no"));
    for (const QVariant &d : c.otherDevices()) {
      const QVariantMap m = d.toMap();
      QVERIFY(m.value(QStringLiteral("trust")).toString() != QStringLiteral("verified"));
      const QString seen = m.value(QStringLiteral("lastSeen")).toString();
      // A device without a known time reads "Unknown"; the others were all created during this
      // run, hence "Today".
      QVERIFY2(seen == QStringLiteral("Unknown") || seen.startsWith(QStringLiteral("Today ")), qPrintable(seen));
    }
    // The spaces around the name must be gone in the result: "  Work laptop " turns into "Work
    // laptop".
    c.rename(other.deviceId, QStringLiteral("  Work laptop "));
    // The lambda is called on the spot, and the macro evaluates the whole expression again at each
    // poll, so it sees the refreshed list.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          for (const QVariant &d : c.otherDevices())
            if (d.toMap().value(QStringLiteral("deviceId")) == other.deviceId)
              return d.toMap().value(QStringLiteral("displayName")).toString() == QStringLiteral("Work laptop");
          // A device missing from the list counts as not renamed yet, and the polling continues.
          return false;
        }(),
        20000);
  }

  void signOutAsksForThePassword() {
    const TestUser other = loginNewDevice(hs, me);
    security::DevicesController c;
    c.setClient(root->client());
    QTRY_VERIFY_WITH_TIMEOUT(!c.loading() && idsOf(c.otherDevices()).contains(other.deviceId), 20000);
    QSignalSpy out(&c, &security::DevicesController::loggedOut);

    // This device is never signed out from here.
    c.logout({root->client()->deviceId()}, QString());
    // Checked without a wait: the request is dropped before any work starts.
    QVERIFY(!c.logoutBusy());
    QVERIFY(serverDevices(hs, me).contains(root->client()->deviceId()));

    // An empty password is the first attempt, which finds out whether the server wants
    // authentication.
    c.logout({other.deviceId}, QString());
    QTRY_VERIFY_WITH_TIMEOUT(!c.logoutBusy(), 20000);
    QVERIFY(c.logoutNeedsAuth());
    QVERIFY(c.logoutError().isEmpty()); // the expected challenge is no failure
    c.logout({other.deviceId}, QStringLiteral("not the password"));
    QTRY_VERIFY_WITH_TIMEOUT(!c.logoutBusy(), 20000);
    QCOMPARE(c.logoutError(), QStringLiteral("Incorrect password"));
    // The password is still asked for, so the next attempt can use the same controller.
    QVERIFY(c.logoutNeedsAuth());
    // Neither the challenge nor the wrong password may be reported as a sign-out.
    QCOMPARE(out.count(), 0);
    c.logout({other.deviceId}, me.password);
    QTRY_COMPARE_WITH_TIMEOUT(out.count(), 1, 20000);
    QVERIFY(!idsOf(c.otherDevices()).contains(other.deviceId));
    QVERIFY(!serverDevices(hs, me).contains(other.deviceId));
    // The sign-out took only the named device; this one keeps its session.
    QVERIFY(serverDevices(hs, me).contains(root->client()->deviceId()));
  }

  void signsOutSeveralAtOnce() {
    const TestUser a = loginNewDevice(hs, me);
    const TestUser b = loginNewDevice(hs, me);
    security::DevicesController c;
    c.setClient(root->client());
    // Waiting for `b` is enough, since `a` was logged in before it.
    QTRY_VERIFY_WITH_TIMEOUT(!c.loading() && idsOf(c.otherDevices()).contains(b.deviceId), 20000);
    QSignalSpy out(&c, &security::DevicesController::loggedOut);
    c.logout({a.deviceId, b.deviceId}, QString());
    QTRY_VERIFY_WITH_TIMEOUT(!c.logoutBusy() && c.logoutNeedsAuth(), 20000);
    c.logout({a.deviceId, b.deviceId}, me.password);
    // One signal for the batch, not one for each device.
    QTRY_COMPARE_WITH_TIMEOUT(out.count(), 1, 20000);
    const QStringList left = serverDevices(hs, me);
    QVERIFY(!left.contains(a.deviceId) && !left.contains(b.deviceId));
    QVERIFY(!idsOf(c.otherDevices()).contains(a.deviceId));
    // Closing the dialog forgets the password state.
    c.resetLogout();
    QVERIFY(!c.logoutNeedsAuth() && c.logoutError().isEmpty());
  }
};

QTEST_MAIN(DevicesTest)
#include "test_devices.moc"
