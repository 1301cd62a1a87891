// Start-up probes against the real homeserver: versions, the loader's states, and the
// product capability endpoint that a plain Synapse does not have (a generic profile).
#include "core/server_configs.h"
#include "support/homeserver.h"

#include <QSignalSpy>
#include <QtTest>

using namespace hv;

// Probes a homeserver the way a starting program does and checks how each outcome is reported: a
// version list, a server that is not Matrix, no connection, and no product capabilities. The free
// functions answer once through a callback, which the tests await in an optional; the loader
// instead keeps a status that can be polled and moves on with each new base URL.
class SpecVersionsTest : public QObject {
  Q_OBJECT
  test::TestHomeserver hs = test::TestHomeserver::fromEnvironment();

private slots:
  void initTestCase() { QVERIFY2(hs.isValid(), "homeserver fixture not running"); }

  void readsVersions_data() {
    QTest::addColumn<QString>("suffix");
    QTest::newRow("as given") << "";
    // The suffix makes the base URL end in two slashes, which must not break the path that is
    // appended to it.
    QTest::newRow("trailing slashes") << "//";
  }
  void readsVersions() {
    QFETCH(QString, suffix);
    std::optional<Result<SpecVersions>> got;
    specVersions(hs.baseUrl() + suffix, this, [&](Result<SpecVersions> r) { got = r; });
    QTRY_VERIFY_WITH_TIMEOUT(got.has_value(), 20000);
    // The message may be built even if the check passes, so error() is read only when there is
    // one.
    QVERIFY2(got->ok(), qPrintable(got->ok() ? QString() : got->error().message));
    QVERIFY(!got->value().versions.isEmpty());
    // Matrix version names come in two forms, such as r0.6.1 and v1.11.
    QVERIFY(got->value().versions.first().startsWith('r') || got->value().versions.first().startsWith('v'));
    QVERIFY(got->value().unstableFeatures.has_value());
  }

  void notAHomeserver() {
    // A path on the server that answers, but not with versions.
    std::optional<Result<SpecVersions>> got;
    specVersions(hs.baseUrl() + "/_matrix/static", this, [&](Result<SpecVersions> r) { got = r; });
    QTRY_VERIFY_WITH_TIMEOUT(got.has_value(), 20000);
    QVERIFY(!got->ok());
    QCOMPARE(got->error().message, QStringLiteral("Homeserver URL does not appear to be a valid Matrix homeserver"));
  }

  // Nothing answers on the port: that is a connection problem, not an invalid homeserver.
  void unreachableIsNotInvalid() {
    std::optional<Result<SpecVersions>> got;
    // Port 1 on the loopback address is expected to have no listener, so the failure comes from
    // the connection and not from a reply.
    specVersions(QStringLiteral("http://127.0.0.1:1"), this, [&](Result<SpecVersions> r) { got = r; });
    QTRY_VERIFY_WITH_TIMEOUT(got.has_value(), 20000);
    QVERIFY(!got->ok());
    QCOMPARE(got->error().message, QStringLiteral("Cannot reach the server. Check your connection."));
    QCOMPARE(got->error().code, QStringLiteral("network"));
  }

  void loaderStates() {
    SpecVersionsLoader loader;
    QSignalSpy spy(&loader, &SpecVersionsLoader::changed);
    loader.setBaseUrl(hs.baseUrl());
    // Read before the event loop runs again, so setBaseUrl itself has to enter the loading state.
    QCOMPARE(loader.status(), QStringLiteral("loading"));
    QVERIFY(!loader.ready());
    QTRY_COMPARE_WITH_TIMEOUT(loader.status(), QStringLiteral("success"), 20000);
    QVERIFY(loader.ready());
    QVERIFY(!loader.versions().isEmpty());

    // The same loader is used again after a success, so the new failure has to replace the earlier
    // ready state.
    loader.setBaseUrl(QStringLiteral("http://127.0.0.1:1"));
    QTRY_COMPARE_WITH_TIMEOUT(loader.status(), QStringLiteral("error"), 20000);
    QVERIFY(!loader.ready());
    QCOMPARE(loader.errorCode(), QStringLiteral("network"));
    loader.ignore();
    // After ignore() the loader is ready with no versions at all, so ready() alone does not
    // promise a version list.
    QVERIFY(loader.ready());
    QVERIFY(loader.versions().isEmpty());
  }

  void synapseHasNoNativeCapabilities() {
    std::optional<ServerConfigs> got;
    loadServerConfigs(hs.baseUrl(), std::nullopt, {}, {}, this, [&](ServerConfigs c) { got = c; });
    QTRY_VERIFY_WITH_TIMEOUT(got.has_value(), 20000);
    QVERIFY(!got->nativeCapabilities.has_value());
    // Without capabilities there is still a profile, the generic one.
    QCOMPARE(got->profile->mode, QStringLiteral("generic_matrix"));
  }
};

QTEST_GUILESS_MAIN(SpecVersionsTest)
#include "test_spec_versions.moc"
