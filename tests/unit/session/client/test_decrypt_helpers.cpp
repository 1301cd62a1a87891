// Texts for undecryptable messages come from the catalogue, one per cause; the helpers settle
// at once when there is nothing to decrypt.
#include "core/i18n.h"
#include "matrix/client.h"
#include "session/client/decrypt_helpers.h"

#include <QtTest>

// Checks the texts shown for messages that cannot be decrypted, and that the bulk decrypt helpers
// call back at once when they have no work. The table maps each error code to a catalogue key, and
// the test compares the helper's text with the raw catalogue entry. Several codes may share one
// key, and unrecognised codes share a general one.
class DecryptHelpersTest : public QObject {
  Q_OBJECT
private slots:
  void reasonTexts_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("key");
    QTest::newRow("missing key") << "missing_room_key" << "message.decrypt_reason_missing_key";
    QTest::newRow("withheld") << "withheld" << "message.decrypt_reason_withheld";
    QTest::newRow("later index only") << "unknown_message_index" << "message.decrypt_reason_unknown_index";
    // This code and the next two differ in cause but give the reader the same message, that the
    // content is damaged.
    QTest::newRow("altered") << "decryption_failed" << "message.decrypt_reason_damaged";
    QTest::newRow("bad payload") << "invalid_payload" << "message.decrypt_reason_damaged";
    QTest::newRow("malformed") << "malformed_event" << "message.decrypt_reason_damaged";
    QTest::newRow("identity keys") << "mismatched_identity_keys" << "message.decrypt_reason_untrusted";
    QTest::newRow("untrusted sender") << "sender_not_trusted" << "message.decrypt_reason_untrusted";
    QTest::newRow("replay") << "replayed_message" << "message.decrypt_reason_replayed";
    QTest::newRow("no crypto") << "no_crypto" << "message.decrypt_reason_no_crypto";
    // A code that is not in the mapping, or an empty one, must still give a text, so new error
    // codes do not leave a blank message.
    QTest::newRow("unknown code") << "something_new" << "message.decrypt_reason_unknown";
    QTest::newRow("no code") << "" << "message.decrypt_reason_unknown";
  }
  void reasonTexts() {
    QFETCH(QString, code);
    QFETCH(QString, key);
    // The key is checked first, so a missing entry fails by name and is not hidden by two equal
    // lookups of an absent key.
    QVERIFY2(hv::i18n::catalogue().contains(key), qPrintable(key));
    QCOMPARE(hv::helpers::decryptionReasonText(code), hv::i18n::catalogue().raw(key));
  }

  void failureTextIsTheCatalogueText() {
    QCOMPARE(hv::helpers::decryptionFailureText(), QStringLiteral("Unable to decrypt message"));
  }

  void settleAtOnceWithoutEncryptedEvents() {
    hv::matrix::ClientOptions o;
    o.baseUrl = QStringLiteral("http://127.0.0.1:9");
    o.userId = QStringLiteral("@me:example.org");
    hv::matrix::Client client(o);
    // The callbacks hold this counter by reference, so one that ran after the function returned
    // would write to a dead variable.
    int calls = 0;
    hv::helpers::decryptAllRoomsEvents(&client, [&] { ++calls; });
    hv::helpers::decryptAllTimelineEvent(&client, QStringLiteral("!unknown:example.org"), [&] { ++calls; });
    hv::helpers::decryptAllRoomsEvents(nullptr, [&] { ++calls; });
    // No event loop runs in between, so all three callbacks must fire inside their calls: for a
    // client without encrypted events, for an unknown room and for a null client.
    QCOMPARE(calls, 3);
  }
};

QTEST_GUILESS_MAIN(DecryptHelpersTest)
#include "test_decrypt_helpers.moc"
