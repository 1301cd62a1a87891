// The own profile's link forms and its QR code: the Matrix URI, the saved file's name, the code
// drawn black on white without margin at the asked size, and the profile link read back as the
// user by the permalink rules (what opening a scanned code leads to).
#include "core/client_config.h"
#include "features/im/own_profile.h"
#include "features/richtext/permalink.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace hv;
using namespace hv::im;

class OwnProfileTest : public QObject {
  Q_OBJECT
private slots:
  void forms() {
    QCOMPARE(matrixUserUri("@ann:x.org"), QString("matrix:u/ann:x.org"));
    QCOMPARE(qrFileName("Ann Lee"), QString("Ann Lee-qr.png"));
    QCOMPARE(qrFileName("a/b:c"), QString("a_b_c-qr.png"));
    QCOMPARE(qrFileName(".."), QString("profile-qr.png"));
    QCOMPARE(qrFileName("  "), QString("profile-qr.png"));
  }

  void codePixels() {
    const QImage code = qrCodeImage("https://link.example.org/%40ann%3Ax.org", QR_CODE_SIZE);
    QVERIFY(!code.isNull());
    QCOMPARE(code.size(), QSize(QR_CODE_SIZE, QR_CODE_SIZE));
    // No margin: the finder pattern's dark corner is the image's corner.
    QCOMPARE(code.pixelColor(0, 0), QColor(Qt::black));
    int black = 0, other = 0;
    for (int y = 0; y < code.height(); ++y)
      for (int x = 0; x < code.width(); ++x) {
        const QColor c = code.pixelColor(x, y);
        if (c == QColor(Qt::black))
          ++black;
        else if (c != QColor(Qt::white))
          ++other;
      }
    QCOMPARE(other, 0);
    QVERIFY(black > code.width() * code.height() / 5);
    // A text no code can hold gives no image.
    QVERIFY(qrCodeImage(QString(8000, 'x'), QR_CODE_SIZE).isNull());
  }

  void savedAtThreeTimesTheSize() {
    QTemporaryDir dir;
    OwnProfileState state;
    state.setUserId("@ann:x.org");
    state.setDisplayName("Ann");
    QVERIFY(state.qrSource().startsWith("data:image/png;base64,"));
    QCOMPARE(state.fileName(), QString("Ann-qr.png"));
    const QString path = dir.filePath(state.fileName());
    QVERIFY(state.saveQrCode(QUrl::fromLocalFile(path)));
    QCOMPARE(QImage(path).size(), QSize(3 * QR_CODE_SIZE, 3 * QR_CODE_SIZE));
    QVERIFY(!state.saveQrCode(QUrl()));
  }

  // The link in the code is the own link host's user link: opening it names the user.
  void linkOpensTheUser() {
    OwnProfileState state;
    state.setUserId("@ann:x.org");
    QCOMPARE(state.profileLink(), getMatrixLinkUser("@ann:x.org"));
    QVERIFY(state.profileLink().startsWith(getMatrixLinkBase() + "/"));
    richtext::setOwnLinkHost(getMatrixLinkBase());
    QCOMPARE(richtext::parseMatrixToUser(state.profileLink()).value_or(QString()), QString("@ann:x.org"));
  }
};

QTEST_MAIN(OwnProfileTest)
#include "test_own_profile.moc"
