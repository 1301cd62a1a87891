/*
 * Checks attachment encryption from both ends: what encryptAttachment produces must have the
 * documented fields and come back unchanged through decryptAttachment, and damaged input must give
 * a named error and no bytes. A keystream built here from single AES blocks supplies ciphertext
 * that encryptAttachment did not make, so an error shared by both directions would still show. The
 * last tests cover the base64 reader and the room upload step, which either passes the bytes
 * through or encrypts them and leaves the URL to be added afterwards.
 */
#include "features/media/encrypted_file.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QtTest>
#include <openssl/evp.h>

using namespace hv::media;

namespace {
// Reference keystream built block by block with AES-ECB and an explicit 64-bit counter in the
// lower half of the IV (wrapping there), independent of the code under test.
QByteArray referenceCtr64(const QByteArray &key, QByteArray iv, const QByteArray &in) {
  // The output has exactly the input's length, since counter mode adds no padding.
  QByteArray out(in.size(), '\0');
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  // ECB turns each counter block into 16 bytes of keystream and takes no IV of its own, so the
  // counter stays entirely in this function's hands.
  EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, reinterpret_cast<const unsigned char *>(key.constData()), nullptr);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  // Only whole blocks are encrypted, so each update returns its 16 bytes at once and no final call
  // is needed.
  for (qsizetype off = 0; off < in.size(); off += 16) {
    unsigned char ks[16];
    int len = 0;
    EVP_EncryptUpdate(ctx, ks, &len, reinterpret_cast<const unsigned char *>(iv.constData()), 16);
    // The second condition ends a partial last block: of 83 bytes, the block at 80 uses only 3
    // bytes of keystream.
    for (qsizetype i = 0; i < 16 && off + i < in.size(); ++i)
      out[off + i] = char(in[off + i] ^ ks[i]);
    // Adds one to the big-endian counter in bytes 8 to 15. The carry moves left only while a byte
    // turns to 0, and it stops at byte 8, so bytes 0 to 7 never change.
    for (int i = 15; i >= 8; --i)
      if (++reinterpret_cast<unsigned char &>(iv[i]) != 0)
        break;
  }
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

// The upper bound is exclusive, so every byte value from 0 to 255 can occur.
QByteArray randomBytes(int n) {
  QByteArray b(n, '\0');
  for (int i = 0; i < n; ++i)
    b[i] = char(QRandomGenerator::global()->bounded(256));
  return b;
}
} // namespace

// The results are ok-or-error values: value() is read after a success and error() after a failure.
class TestEncryptedFile : public QObject {
  Q_OBJECT
private slots:
  // The sizes cover no block, part of one, exactly one, and many with a rest: 100003 is 6250
  // blocks and 3 bytes.
  void roundTrip_data() {
    QTest::addColumn<int>("size");
    QTest::newRow("empty") << 0;
    QTest::newRow("one byte") << 1;
    QTest::newRow("block") << 16;
    QTest::newRow("odd") << 100003;
  }
  void roundTrip() {
    QFETCH(int, size);
    const QByteArray plain = randomBytes(size);
    auto enc = encryptAttachment(plain);
    QVERIFY(enc.ok());
    const QJsonObject info = enc.value().info;
    QCOMPARE(info.value("v").toString(), QStringLiteral("v2"));
    const QJsonObject key = info.value("key").toObject();
    QCOMPARE(key.value("kty").toString(), QStringLiteral("oct"));
    QCOMPARE(key.value("alg").toString(), QStringLiteral("A256CTR"));
    QCOMPARE(key.value("ext").toBool(), true);
    QCOMPARE(key.value("key_ops").toArray(), (QJsonArray{"encrypt", "decrypt"}));
    // Unpadded base64url key of 32 bytes; unpadded base64 IV with a zero lower half.
    const QString k = key.value("k").toString();
    // The url-safe alphabet has - and _ in place of + and /, so any of these three characters
    // would mean the wrong form was written.
    QVERIFY(!k.contains('=') && !k.contains('+') && !k.contains('/'));
    const QByteArray iv = QByteArray::fromBase64(info.value("iv").toString().toLatin1());
    QCOMPARE(iv.size(), 16);
    // The lower 8 bytes are the block counter. Starting at zero leaves its whole range free before
    // it would wrap.
    QCOMPARE(iv.mid(8), QByteArray(8, '\0'));
    QVERIFY(!info.value("iv").toString().contains('='));
    // The hash covers the ciphertext and not the plaintext, so a download can be checked before
    // anything is decrypted.
    QCOMPARE(info.value("hashes").toObject().value("sha256").toString(),
             unpaddedBase64(QCryptographicHash::hash(enc.value().ciphertext, QCryptographicHash::Sha256)));
    // Empty input gives empty ciphertext, and the two are then equal.
    if (size > 0)
      QVERIFY(enc.value().ciphertext != plain);
    auto dec = decryptAttachment(enc.value().ciphertext, info);
    QVERIFY2(dec.ok(), dec.ok() ? "" : qPrintable(dec.error().message));
    QCOMPARE(dec.value(), plain);
  }

  // In counter mode the same key and IV give the same keystream, and two ciphertexts under it
  // would reveal how their plaintexts differ. Equal input must therefore still get a new key.
  void freshKeyEachTime() {
    const QByteArray plain("same bytes");
    auto a = encryptAttachment(plain);
    auto b = encryptAttachment(plain);
    QVERIFY(a.value().info.value("key").toObject().value("k") != b.value().info.value("key").toObject().value("k"));
    QVERIFY(a.value().ciphertext != b.value().ciphertext);
  }

  void counterWrapsInLowerHalf() {
    // An IV whose counter is 2 blocks from wrapping: v2 wraps within 64 bits, unlike plain CTR.
    const QByteArray key = randomBytes(32);
    // Block 0 uses the counter ending in fe, block 1 the one ending in ff, and block 2 starts
    // again at zero.
    QByteArray iv = randomBytes(8) + QByteArray::fromHex("fffffffffffffffe");
    // Five full blocks and 3 bytes make six blocks, so four of them lie after the wrap. A counter
    // that carried into the upper half would get these four wrong.
    const QByteArray plain = randomBytes(16 * 5 + 3);
    const QByteArray cipher = referenceCtr64(key, iv, plain);
    const QByteArray hash = QCryptographicHash::hash(cipher, QCryptographicHash::Sha256);
    // The info is written by hand because encryptAttachment picks its own IV. It has no ext or
    // key_ops, so decryption must do without them.
    QJsonObject info{{"v", "v2"},
                     {"key", QJsonObject{{"kty", "oct"}, {"alg", "A256CTR"}, {"k", unpaddedBase64Url(key)}}},
                     {"iv", unpaddedBase64(iv)},
                     {"hashes", QJsonObject{{"sha256", unpaddedBase64(hash)}}}};
    auto dec = decryptAttachment(cipher, info);
    QVERIFY(dec.ok());
    QCOMPARE(dec.value(), plain);
  }

  // Each row names one change to a good attachment and the exact message it must give, which keeps
  // missing, malformed and mismatched input apart.
  void badInputYieldsNothing_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("message");
    QTest::newRow("flipped ciphertext byte") << "flip" << "Mismatched SHA-256 digest";
    QTest::newRow("truncated ciphertext") << "truncate" << "Mismatched SHA-256 digest";
    // This is a well-formed hash of other data, so it must fail as a mismatch and not as
    // malformed.
    QTest::newRow("other hash") << "hash" << "Mismatched SHA-256 digest";
    QTest::newRow("no key") << "nokey" << "Missing key, iv or hash";
    QTest::newRow("no iv") << "noiv" << "Missing key, iv or hash";
    QTest::newRow("no hashes") << "nohash" << "Missing key, iv or hash";
    // 16 bytes would suit AES-128, but A256CTR needs 32.
    QTest::newRow("short key") << "shortkey" << "Malformed key, iv or hash";
    QTest::newRow("garbage iv") << "badiv" << "Malformed key, iv or hash";
    QTest::newRow("other algorithm") << "alg" << "Unsupported key algorithm";
  }
  void badInputYieldsNothing() {
    QFETCH(QString, change);
    QFETCH(QString, message);
    auto enc = encryptAttachment(randomBytes(1000));
    QByteArray cipher = enc.value().ciphertext;
    QJsonObject info = enc.value().info;
    // This is a copy of the nested object, so changes to it reach info only when it is put back
    // below.
    QJsonObject key = info.value("key").toObject();
    if (change == "flip")
      cipher[500] = char(cipher[500] ^ 1);
    else if (change == "truncate")
      cipher.chop(10);
    else if (change == "hash")
      info["hashes"] = QJsonObject{{"sha256", unpaddedBase64(QCryptographicHash::hash("x", QCryptographicHash::Sha256))}};
    else if (change == "nokey")
      info.remove("key");
    else if (change == "noiv")
      info.remove("iv");
    else if (change == "nohash")
      info.remove("hashes");
    else if (change == "shortkey")
      key["k"] = unpaddedBase64Url(QByteArray(16, 'a'));
    else if (change == "badiv")
      info["iv"] = QStringLiteral("@@@@");
    else if (change == "alg")
      key["alg"] = QStringLiteral("A128CTR");
    // Only these two cases edit the key. Putting it back in every case would undo the removal that
    // "nokey" makes.
    if (change == "shortkey" || change == "alg")
      info["key"] = key;
    auto dec = decryptAttachment(cipher, info);
    QVERIFY(!dec.ok());
    QCOMPARE(dec.error().message, message);
  }

  void base64Forms() {
    bool ok = false;
    // The three characters stand for 62, 63 and 60, which is 111110 111111 111100 in bits. The
    // first 16 bits are fb ff and the last two are dropped. The standard form with padding below
    // gives the same bytes.
    QCOMPARE(decodeBase64Any(QStringLiteral("-_8"), &ok), QByteArray::fromHex("fbff"));
    QVERIFY(ok);
    QCOMPARE(decodeBase64Any(QStringLiteral("+/8="), &ok), QByteArray::fromHex("fbff"));
    QVERIFY(ok);
    // A space inside is refused and not skipped; only the flag counts here.
    decodeBase64Any(QStringLiteral("a b"), &ok);
    QVERIFY(!ok);
  }

  // What a room's attachment uploads: the bytes as they are, or ciphertext with its `file` info.
  void roomUploads() {
    const QByteArray data("OggS voice bytes");
    auto plain = prepareRoomUpload(data, QStringLiteral("audio/ogg"), false);
    QVERIFY(plain.ok());
    QCOMPARE(plain.value().payload, data);
    QCOMPARE(plain.value().type, QStringLiteral("audio/ogg"));
    // A plain upload has empty info, and adding a URL to it must not create a file object, or the
    // message would look encrypted.
    QVERIFY(encryptedFileWithUrl(plain.value().encryptedInfo, QStringLiteral("mxc://hs/a")).isEmpty());

    auto enc = prepareRoomUpload(data, QStringLiteral("audio/ogg"), true);
    QVERIFY(enc.ok());
    // The real type is not given to the server, which sees only opaque bytes.
    QCOMPARE(enc.value().type, QStringLiteral("application/octet-stream"));
    QVERIFY(enc.value().payload != data);
    // The URL is known only after the upload, so it is missing here and added to the info in a
    // second step.
    QVERIFY(!enc.value().encryptedInfo.contains(QStringLiteral("url")));
    const QJsonObject file = encryptedFileWithUrl(enc.value().encryptedInfo, QStringLiteral("mxc://hs/b"));
    QCOMPARE(file.value(QStringLiteral("url")).toString(), QStringLiteral("mxc://hs/b"));
    QCOMPARE(file.value(QStringLiteral("v")).toString(), QStringLiteral("v2"));
    // The info now carries the URL as well, and decryption must not mind the extra field.
    auto back = decryptAttachment(enc.value().payload, file);
    QVERIFY(back.ok());
    QCOMPARE(back.value(), data);
  }
};

// Only bytes and JSON are handled, so no GUI application is started.
QTEST_GUILESS_MAIN(TestEncryptedFile)
#include "test_encrypted_file.moc"
