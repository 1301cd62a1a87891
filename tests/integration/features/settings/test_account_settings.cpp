// The settings' account operations against the local homeserver: the blocked-user list read
// from the ignore list and unblocking one user, presence sharing switched off and on, the
// display name saved, a profile picture uploaded and the ones that are refused (not an image,
// 5 MiB plus one byte) never sent, and clearing the media cache.
#include "../../matrix/matrix_test_util.h"
#include "core/settings.h"
#include "features/media/media_cache.h"
#include "features/settings/account_settings.h"

#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

using namespace hv;
using namespace hv::test;

namespace {
// Escapes everything outside letters, digits and "-._~", so a user ID such as "@a:b" becomes
// "%40a%3Ab" and stays one path segment.
QString enc(const QString &s) { return QString::fromUtf8(QUrl::toPercentEncoding(s)); }
} // namespace

// One client, started in initTestCase, serves every test, while each test makes its own
// AccountSettings on top of it. Results are mostly checked twice: on the object, and on the server
// through a raw HTTP request that bypasses the client. What a test changes on the account stays
// for the ones after it.
class AccountSettingsTest : public QObject {
  Q_OBJECT
  TestHomeserver hs = TestHomeserver::fromEnvironment();
  TestUser me, pest, other;
  std::unique_ptr<matrix::Client> client;
  QTemporaryDir files;

  QString profileUrl() const { return hs.baseUrl() + "/_matrix/client/v3/profile/" + enc(me.userId); }

private slots:
  void initTestCase() {
    QVERIFY2(hs.isValid(), "homeserver fixture not running");
    me = hs.registerUser(QStringLiteral("setme"));
    pest = hs.registerUser(QStringLiteral("setpest"));
    other = hs.registerUser(QStringLiteral("setother"));
    // Both users are put on the ignore list before the client exists, so the list is already on
    // the server when the client starts syncing.
    const JsonReply put = requestJson(
        "PUT", hs.baseUrl() + "/_matrix/client/v3/user/" + enc(me.userId) + "/account_data/m.ignored_user_list",
        QJsonObject{{"ignored_users", QJsonObject{{pest.userId, QJsonObject{}}, {other.userId, QJsonObject{}}}}},
        me.accessToken);
    QCOMPARE(put.status, 200);
    const auto login = libraryLogin(hs, me);
    QVERIFY2(login.ok(), why(login).constData());
    client = makeClient(hs, login.value(), freshStorePath(QStringLiteral("account-settings")));
    client->start();
    // The tests take a syncing client for granted, so a client that never gets there fails here
    // and none of them run.
    QVERIFY(waitForState(*client, matrix::SyncState::Syncing));
  }

  void cleanupTestCase() {
    // Qt Test runs this even after initTestCase has failed, when the client may not have been made
    // yet.
    if (client)
      client->stop();
  }

  void blockedUsersAndUnblock() {
    settings::AccountSettings account;
    account.setClient(client.get());
    // Polled, because the list may reach the object only after setClient returns; the two entries
    // are pest and other.
    QTRY_COMPARE(account.blockedUsers().size(), 2);
    account.unblock(pest.userId);
    // Checked with no event loop turn since the call, so unblock has to mark the user as pending
    // before it returns.
    QVERIFY(account.unblocking().contains(pest.userId));
    // A second press while the first runs sends nothing more.
    account.unblock(pest.userId);
    QTRY_VERIFY(account.unblocking().isEmpty());
    // Compared once, without retrying: the list must already be right when the pending mark goes.
    QCOMPARE(account.blockedUsers(), QStringList{other.userId});
    const JsonReply stored = requestJson(
        "GET", hs.baseUrl() + "/_matrix/client/v3/user/" + enc(me.userId) + "/account_data/m.ignored_user_list", {},
        me.accessToken);
    // Writing account data replaces the whole object, so unblocking one user has to send the
    // remaining entries along; losing other here would unblock both.
    QCOMPARE(stored.body.value("ignored_users").toObject().keys(), QStringList{other.userId});
    // The sync's echo keeps the list as it is now.
    QTRY_COMPARE(settings::ignoredUsers(client->accountData("m.ignored_user_list")), QStringList{other.userId});
    QCOMPARE(account.blockedUsers(), QStringList{other.userId});
  }

  void sharePresence() {
    settings::AccountSettings account;
    account.setClient(client.get());
    const QString url = hs.baseUrl() + "/_matrix/client/v3/presence/" + enc(me.userId) + "/status";
    account.setSharePresence(false);
    // The stored setting must change at once, while the server's presence follows later. The
    // polling below sends a new GET on each try.
    QCOMPARE(SettingsStore::instance().settings().sharePresence, false);
    QTRY_COMPARE_WITH_TIMEOUT(requestJson("GET", url, {}, me.accessToken).body.value("presence").toString(),
                              QStringLiteral("offline"), 20000);
    account.setSharePresence(true);
    QCOMPARE(SettingsStore::instance().settings().sharePresence, true);
    QTRY_COMPARE_WITH_TIMEOUT(requestJson("GET", url, {}, me.accessToken).body.value("presence").toString(),
                              QStringLiteral("online"), 20000);
  }

  void displayName() {
    settings::AccountSettings account;
    account.setClient(client.get());
    // The spy is attached before the save so that the signal cannot be missed; the count of one
    // below also rules out a repeated signal.
    QSignalSpy saved(&account, &settings::AccountSettings::profileSaved);
    account.saveDisplayName(QStringLiteral("Sera Settings"));
    QVERIFY(account.savingName());
    QTRY_VERIFY(!account.savingName());
    QCOMPARE(saved.count(), 1);
    QCOMPARE(account.displayName(), QStringLiteral("Sera Settings"));
    QCOMPARE(requestJson("GET", profileUrl()).body.value("displayname").toString(), QStringLiteral("Sera Settings"));
    // A new screen reads the name from the server.
    settings::AccountSettings again;
    again.setClient(client.get());
    QTRY_COMPARE(again.displayName(), QStringLiteral("Sera Settings"));
  }

  void avatarUpload() {
    settings::AccountSettings account;
    account.setClient(client.get());
    const QString png = files.filePath("me.png");
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QVERIFY(image.save(png));

    // Refused files are never sent.
    const QString text = files.filePath("notes.txt");
    QFile t(text);
    QVERIFY(t.open(QIODevice::WriteOnly));
    t.write("just words");
    t.close();
    // uploadAvatar answers synchronously with a reason code, and an empty string means that the
    // upload has started.
    QCOMPARE(account.uploadAvatar(QUrl::fromLocalFile(text)), QStringLiteral("type"));
    const QString big = files.filePath("big.png");
    QFile::copy(png, big);
    QFile b(big);
    QVERIFY(b.open(QIODevice::Append));
    // Growing a copy of the valid picture keeps its PNG header, so the size is what gets it
    // refused: 5 * 1024 * 1024 + 1 = 5242881 bytes.
    QVERIFY(b.resize(settings::MAX_AVATAR_BYTES + 1));
    b.close();
    QCOMPARE(account.uploadAvatar(QUrl::fromLocalFile(big)), QStringLiteral("size"));
    // A file that does not exist has no code of its own and is reported as "type".
    QCOMPARE(account.uploadAvatar(QUrl::fromLocalFile(files.filePath("missing.png"))), QStringLiteral("type"));
    QVERIFY(!account.uploadingAvatar());
    // The user is newly registered and no test before this one sets a picture, so an address here
    // could only come from a refused file.
    QVERIFY(requestJson("GET", profileUrl()).body.value("avatar_url").toString().isEmpty());

    // A small picture is uploaded and becomes the profile's.
    QSignalSpy saved(&account, &settings::AccountSettings::profileSaved);
    QCOMPARE(account.uploadAvatar(QUrl::fromLocalFile(png)), QString());
    // The flag must be up as soon as the call returns; otherwise the wait below could pass before
    // the upload had begun.
    QVERIFY(account.uploadingAvatar());
    QTRY_VERIFY_WITH_TIMEOUT(!account.uploadingAvatar(), 20000);
    QCOMPARE(saved.count(), 1);
    QVERIFY(account.avatarUrl().startsWith("mxc://"));
    QCOMPARE(requestJson("GET", profileUrl()).body.value("avatar_url").toString(), account.avatarUrl());
  }

  void clearCacheKeepsTheRest() {
    settings::AccountSettings account;
    media::MediaCache &cache = media::MediaCache::instance();
    cache.put(QStringLiteral("mxc://x/y"), QByteArray(4096, 'a'));
    // Shows that the entry really was cached, so the miss after clearCache is due to the clearing.
    QVERIFY(cache.get(QStringLiteral("mxc://x/y")));
    // Written just before the clearing, to show that clearCache leaves the settings alone.
    SettingsStore::instance().setSetting(&Settings::pageZoom, 125);
    account.clearCache();
    QVERIFY(!cache.get(QStringLiteral("mxc://x/y")));
    QCOMPARE(cache.totalBytes(), 0);
    QCOMPARE(getSettings().pageZoom, 125);
    // The profile's own files are counted, against the room left on its disk.
    QVERIFY(account.storageKnown());
    QVERIFY(account.storageUsed() > 0);
    QVERIFY(account.storageQuota() >= account.storageUsed());
  }
};

QTEST_MAIN(AccountSettingsTest)
#include "test_account_settings.moc"
