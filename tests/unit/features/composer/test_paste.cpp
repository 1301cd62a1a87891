// Pasting: image items are taken as attachments (the normal paste is suppressed), text is not.
#include "features/composer/message_sender.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QtTest>

class TestPaste : public QObject {
  Q_OBJECT
private slots:
  void imageItemsAreTakenTextIsNot_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("taken");
    QTest::newRow("image") << "image" << true;
    QTest::newRow("text") << "text" << false;
    QTest::newRow("html") << "html" << false;
    QTest::newRow("empty") << "empty" << false;
  }
  void imageItemsAreTakenTextIsNot() {
    QFETCH(QString, kind);
    QFETCH(bool, taken);
    auto *mime = new QMimeData;
    if (kind == "image") {
      QImage img(8, 8, QImage::Format_RGB32);
      img.fill(Qt::red);
      mime->setImageData(img);
    } else if (kind == "text") {
      mime->setText("hello");
    } else if (kind == "html") {
      mime->setHtml("<b>hi</b>");
    }
    QGuiApplication::clipboard()->setMimeData(mime);
    hv::composer::MessageSender sender;
    QCOMPARE(sender.pasteClipboardImages(), taken);
    // Without a joined room nothing is uploaded, even when the paste was taken.
    QCOMPARE(sender.attachments()->uploadState(), QStringLiteral("idle"));
  }
};

QTEST_MAIN(TestPaste)
#include "test_paste.moc"
