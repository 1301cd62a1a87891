// Recovery-key text forms, their checks and the phrase derivation. The expected texts and
// derived keys come from other implementations: the reference client library's encoder and
// Python's PBKDF2.
#include "e2ee/recovery_key.h"

#include <QtTest>

using namespace hv::e2ee;

namespace {
// fromHex skips characters that are not hex digits, so a typo in an expected value shows up as a
// failed comparison and not as a parse error.
QByteArray hex(const char *h) { return QByteArray::fromHex(h); }
// Gives the 32 bytes 0x00 to 0x1f. No two bytes are equal, so a swapped, dropped or repeated byte
// changes the result.
QByteArray counting() {
  QByteArray b;
  for (int i = 0; i < 32; ++i)
    b.append(char(i));
  return b;
}
} // namespace

// Qt Test runs each private slot as a test and calls the slot of the same name with the _data
// suffix first, once, to fill its table. QFETCH then reads the current row by column name and
// type, so the names in both slots must match.
class RecoveryKeyTest : public QObject {
  Q_OBJECT

private slots:
  // Each text is 48 base58 characters in twelve groups of four, which is what 35 bytes need: two
  // prefix bytes, the 32 key bytes and one parity byte.
  void encodesAsTheReferenceDoes_data() {
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("text");
    QTest::newRow("zeros") << QByteArray(32, '\0')
                           << "EsSz ygLv VP1b xF1C v7kE eBQx MxDP buG5 w25T L3b6 hfyG Kkrd";
    QTest::newRow("counting") << counting() << "EsSz ykH7 LCZx 7Cae cmKD wcmY JRXi Ybtu 8iQ3 t8Ez nRwK pUY1";
    QTest::newRow("ones") << QByteArray(32, '\xff') << "EsUK 2TRo ZKTB CKmv wEDA o6rq tTYu aKzp eJ9f 95nM 3VHk Xbnq";
  }
  // The fixed text is checked in both directions. A bare round trip would also pass if encoder and
  // decoder shared the same mistake.
  void encodesAsTheReferenceDoes() {
    QFETCH(QByteArray, key);
    QFETCH(QString, text);
    QCOMPARE(encodeRecoveryKey(key), text);
    auto back = decodeRecoveryKey(text);
    QVERIFY(back.ok());
    QCOMPARE(back.value(), key);
  }

  void everyTextFormGivesTheSameKey_data() {
    QTest::addColumn<QString>("input");
    const QString standard = QStringLiteral("EsSz ykH7 LCZx 7Cae cmKD wcmY JRXi Ybtu 8iQ3 t8Ez nRwK pUY1");
    // Dropping the eleven spaces leaves the 48 characters that the prefixed and raw rows are built
    // from.
    QString compact = standard;
    compact.remove(QLatin1Char(' '));
    QTest::newRow("standard") << standard;
    QTest::newRow("prefixed") << "Halvion-" + compact;
    QTest::newRow("legacy prefix") << "HvRazoRERI-" + compact;
    QTest::newRow("surrounding whitespace") << "  \tHalvion-" + compact + "\n";
    QTest::newRow("raw base58") << compact;
    // The gaps here don't fall on multiples of four (the first groups have 8 and 9 characters), so
    // spaces have to be ignored wherever they stand.
    QTest::newRow("odd spacing") << "  EsSzykH7 LCZx7Caec mKDwcmYJRXiYbtu8iQ3t8Ez nRwKpUY1 ";
  }
  // Normalizing comes first and decoding second, the path typed input takes from any accepted form
  // to the key bytes.
  void everyTextFormGivesTheSameKey() {
    QFETCH(QString, input);
    auto normal = normalizeRecoveryKey(input);
    QVERIFY(normal.ok());
    auto key = decodeRecoveryKey(normal.value());
    // The message argument may be evaluated even when the check passes, so the conditional reads
    // error() just for a failed result.
    QVERIFY2(key.ok(), qPrintable(key.ok() ? QString() : key.error().message));
    QCOMPARE(key.value(), counting());
  }

  void prefixedFormRoundTrips() {
    const QString standard = encodeRecoveryKey(counting());
    const QString ours = matrixToHvCoreFormat(standard);
    QVERIFY(ours.startsWith(QLatin1String("Halvion-")));
    QVERIFY(!ours.contains(QLatin1Char(' ')));
    QCOMPARE(hvCoreToMatrixFormat(ours).value(), standard);
    // The grouped text holds a valid key, yet this conversion refuses it because the prefix is
    // missing. Unlike normalizeRecoveryKey, it accepts one form.
    auto noPrefix = hvCoreToMatrixFormat(standard);
    QVERIFY(!noPrefix.ok());
    QCOMPARE(noPrefix.error().message, QStringLiteral("Invalid recovery key format"));
  }

  void checksRunInTheirOrder_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    // Appends the XOR of the bytes, which makes the XOR over the whole array zero. For 8b 01
    // followed by 00 to 1f, the key part cancels out to 0, so the parity byte is 8b ^ 01 = 8a.
    auto withParity = [](QByteArray b) {
      char p = 0;
      for (char c : b)
        p ^= c;
      b.append(p);
      return b;
    };
    const QByteArray good = withParity(QByteArray("\x8b\x01", 2) + counting());
    QByteArray flipped = good;
    // Index 10 is key byte 8, after the two prefix bytes: 0x08 becomes 0x0c. Prefix and length
    // stay right, so parity is the one check that can fail.
    flipped[10] = char(flipped[10] ^ 0x04);
    QTest::newRow("one byte changed") << flipped << "incorrect_parity" << "Incorrect parity";
    // Parity is computed over the wrong prefix and therefore matches, which lets decoding get as
    // far as the prefix check.
    QTest::newRow("wrong prefix") << withParity(QByteArray("\x8b\x02", 2) + counting()) << "incorrect_prefix"
                                  << "Incorrect prefix";
    // Parity is checked before the prefix: both wrong reports parity.
    QByteArray both = withParity(QByteArray("\x8b\x02", 2) + counting());
    both[5] = char(both[5] ^ 1);
    QTest::newRow("parity before prefix") << both << "incorrect_parity" << "Incorrect parity";
    // A key of 31 bytes gives 34 bytes in total where 35 are expected. With parity and prefix
    // correct, the length is what gets reported.
    QTest::newRow("short") << withParity(QByteArray("\x8b\x01", 2) + counting().left(31)) << "incorrect_length"
                           << "Incorrect length";
    QTest::newRow("long") << withParity(QByteArray("\x8b\x01", 2) + counting() + "x") << "incorrect_length"
                          << "Incorrect length";
  }
  void checksRunInTheirOrder() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, code);
    QFETCH(QString, message);
    // The bytes are encoded directly, without encodeRecoveryKey, because that would add a correct
    // prefix and parity of its own.
    auto r = decodeRecoveryKey(base58Encode(bytes));
    QVERIFY(!r.ok());
    QCOMPARE(r.error().code, code);
    QCOMPARE(r.error().message, message);
  }

  void aChangedCharacterIsRefused() {
    QString text = encodeRecoveryKey(counting());
    // Index 6 is the second character of the second group, here the k of "ykH7", which becomes x.
    // The conditional guarantees a real change whatever character stands there.
    text[6] = text[6] == QLatin1Char('x') ? QLatin1Char('y') : QLatin1Char('x');
    QVERIFY(!decodeRecoveryKey(text).ok());
    QVERIFY(!decodeRecoveryKey(QStringLiteral("EsSz 0OIl")).ok()); // not in the alphabet
    QVERIFY(!decodeRecoveryKey(QString()).ok());
  }

  // Base58 treats the bytes as one big number, in which leading zeros would vanish. Each leading
  // zero byte is therefore written as a "1": 00 00 ff 01 starts with "11" and decodes to four
  // bytes again.
  void base58KeepsLeadingZeros() {
    const QByteArray bytes = hex("0000ff01");
    QCOMPARE(base58Encode(bytes).left(2), QStringLiteral("11"));
    QCOMPARE(base58Decode(base58Encode(bytes)).value(), bytes);
  }

  void phraseDerivationMatchesPbkdf2HmacSha512_data() {
    QTest::addColumn<QString>("phrase");
    QTest::addColumn<QString>("salt");
    QTest::addColumn<int>("iterations");
    QTest::addColumn<int>("bits");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("ascii, 1000") << "correct horse battery staple" << "saltsaltsaltsalt" << 1000 << 256
                                 << hex("391c6f9cf174f2699396d51ffd648b4bc159df261a9ea06b0fe926e2ba4caf4e");
    // A phrase outside ASCII makes the result depend on the encoding used before hashing, which
    // must be UTF-8.
    QTest::newRow("utf-8 phrase") << QStringLiteral("пароль-фраза ✓") << "0123456789abcdef0123456789abcdef" << 10
                                  << 256 << hex("078acb04b6b3d5c0a591ce5cfe63f62284703c13fefb443fe65607f23c368e9d");
    // A bit count of 0 stands for a missing value and must give the same 32-byte key as the first
    // row with 256.
    QTest::newRow("no bits recorded") << "correct horse battery staple" << "saltsaltsaltsalt" << 1000 << 0
                                      << hex("391c6f9cf174f2699396d51ffd648b4bc159df261a9ea06b0fe926e2ba4caf4e");
    // 512 bits are 64 bytes, one full SHA-512 output block, so the length has to follow the
    // argument and not stay at 32.
    QTest::newRow("512 bits") << "password" << "salt" << 1 << 512
                              << hex("867f70cf1ade02cff3752599a3a53dc4af34c7a669815ae5d513554e1c8cf252c02d470a285a05"
                                     "01bad999bfe943c08f050235d7d68b1da55e63f73b60a57fce");
  }
  void phraseDerivationMatchesPbkdf2HmacSha512() {
    QFETCH(QString, phrase);
    QFETCH(QString, salt);
    QFETCH(int, iterations);
    QFETCH(int, bits);
    QFETCH(QByteArray, expected);
    auto key = deriveKeyFromPassphrase(phrase, salt, iterations, bits);
    QVERIFY(key.ok());
    QCOMPARE(key.value(), expected);
  }

  // A key of 31 bytes is refused and leaves no entry behind, so contains() stays false for it. The
  // 32-byte key is stored and then removed by clear().
  void keyCacheHoldsOnlyKeys() {
    SecretStorageKeys cache;
    auto bad = cache.storePrivateKey(QStringLiteral("k1"), QByteArray(31, 'a'));
    QVERIFY(!bad.ok());
    QCOMPARE(bad.error().message, QStringLiteral("Unable to store, privateKey is invalid."));
    QVERIFY(!cache.contains(QStringLiteral("k1")));
    QVERIFY(cache.storePrivateKey(QStringLiteral("k2"), counting()).ok());
    QVERIFY(cache.contains(QStringLiteral("k2")));
    cache.clear();
    QVERIFY(!cache.contains(QStringLiteral("k2")));
  }
};

// Runs the tests on a QCoreApplication, so no display is needed. The .moc include after it
// supplies the meta-object code for a Q_OBJECT class that is declared in a .cpp file.
QTEST_GUILESS_MAIN(RecoveryKeyTest)
#include "test_recovery_key.moc"
