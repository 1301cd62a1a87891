// Media downloads from a hostile server (a small HTTP server of this test): a declared or an
// actual body over the cap, a body that never ends and one that trickles are cut, with the
// reason for the placeholder, and nothing of them is held.
#include "core/i18n.h"
#include "features/media/media_loader.h"
#include "features/media/upload.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

using namespace hv;

namespace {

enum class Body { DeclaredHuge, Endless, Trickle };

// Answers every request with 200 and the chosen body, for as long as the client reads.
class HostileServer : public QObject {
public:
  explicit HostileServer(Body body) : m_body(body) {
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket *s = m_server.nextPendingConnection())
        serve(s);
    });
    m_server.listen(QHostAddress::LocalHost);
  }
  QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

private:
  void serve(QTcpSocket *s) {
    connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    connect(s, &QTcpSocket::readyRead, s, [this, s] {
      if (!s->readAll().contains("\r\n\r\n") || s->property("answered").toBool())
        return;
      s->setProperty("answered", true);
      QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n";
      if (m_body == Body::DeclaredHuge)
        head += "Content-Length: 209715200\r\n";
      s->write(head + "\r\n");
      if (m_body == Body::Trickle) {
        auto *t = new QTimer(s);
        connect(t, &QTimer::timeout, s, [s] { s->write("x"); });
        t->start(1000);
        return;
      }
      // Another 64 KiB whenever the last went out: endless, at the reader's pace.
      const QByteArray chunk(64 * 1024, 'x');
      connect(s, &QTcpSocket::bytesWritten, s, [s, chunk] {
        if (s->bytesToWrite() < chunk.size())
          s->write(chunk);
      });
      s->write(chunk);
    });
  }

  Body m_body;
  QTcpServer m_server;
};

} // namespace

class TestHostileMedia : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() { QVERIFY(i18n::catalogue().contains(QStringLiteral("message.media_too_large"))); }

  void cutWithItsReason_data() {
    QTest::addColumn<int>("body");
    QTest::addColumn<QString>("msgtype");
    QTest::addColumn<QString>("reason");
    const QString tooLarge = QStringLiteral("too large");
    QTest::newRow("declared length over the cap") << int(Body::DeclaredHuge) << "m.file" << tooLarge;
    QTest::newRow("endless body") << int(Body::Endless) << "m.video" << tooLarge;
    QTest::newRow("endless thumbnail") << int(Body::Endless) << "m.image" << tooLarge;
    QTest::newRow("body that trickles") << int(Body::Trickle) << "m.file" << QStringLiteral("stalled");
  }

  void cutWithItsReason() {
    QFETCH(int, body);
    QFETCH(QString, msgtype);
    QFETCH(QString, reason);
    HostileServer server{Body(body)};
    // No media configuration here: the caps are the built-in ones.
    media::MediaLoader loader;
    loader.setBaseUrl(server.baseUrl());
    loader.setAuthenticatedMedia(false);
    loader.setFull(msgtype != QLatin1String("m.image"));
    static int n = 0;
    loader.setContentJson(QJsonObject{{"msgtype", msgtype},
                                      {"body", "hostile"},
                                      {"url", QStringLiteral("mxc://hostile.example/m%1").arg(++n)}});
    QTRY_VERIFY_WITH_TIMEOUT(loader.status() == QLatin1String("unavailable"), 3 * media::MEDIA_WINDOW_MS);
    const qint64 cap = msgtype == QLatin1String("m.image") ? media::MEDIA_THUMBNAIL_MAX_BYTES : media::MEDIA_MAX_BYTES;
    const QString expected =
        reason == QLatin1String("stalled")
            ? i18n::t(QStringLiteral("message.media_stalled"))
            : i18n::t(QStringLiteral("message.media_too_large"), {{QStringLiteral("maxSize"), media::formatFileSize(cap)}});
    QCOMPARE(loader.errorText(), expected);
    QVERIFY(loader.bytes().isEmpty());
  }
};

QTEST_GUILESS_MAIN(TestHostileMedia)
#include "test_hostile_media.moc"
