// Prefixes and the level rule of both console loggers.
#include "core/logger.h"

#include <QtTest>

using namespace hv::log;

// Replaces the log sink with one that collects lines, then checks the prefix and the level rule.
// The sink and the level belong to the logging module, not to a logger object, so init() sets both
// before each test or row. cleanup() must take the sink away again, because the lambda holds a
// pointer to this object.
class LoggerTest : public QObject {
  Q_OBJECT
  QList<QPair<Level, QString>> m_lines;

private slots:
  void init() {
    m_lines.clear();
    setSink([this](Level l, const QString &line) { m_lines.append({l, line}); });
    levelled::setLevel(Level::Debug);
  }
  void cleanup() { resetSink(); }

  void plainLoggerPrefixesNamespace() {
    createLogger(QStringLiteral("ClientRoot")).warn(QStringLiteral("sync failed"));
    // The plain logger can be switched off, and then nothing may reach the sink.
    if (!plainLoggerEnabled()) {
      QVERIFY(m_lines.isEmpty());
      return;
    }
    QCOMPARE(m_lines.size(), 1);
    QCOMPARE(m_lines[0].second, QStringLiteral("[ClientRoot] sync failed"));
    QCOMPARE(m_lines[0].first, Level::Warn);
  }

  // The numbers are Level values. A line is printed when its level is at least the current one: 2
  // at 2 passes, 1 at 3 does not, and 4 blocks even an error, which is 3.
  void levelRule_data() {
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("call");
    QTest::addColumn<bool>("printed");
    QTest::newRow("debug at debug") << 0 << 0 << true;
    QTest::newRow("debug at info") << 1 << 0 << false;
    QTest::newRow("warn at warn") << 2 << 2 << true;
    QTest::newRow("error at warn") << 2 << 3 << true;
    QTest::newRow("info at error") << 3 << 1 << false;
    QTest::newRow("error at none") << 4 << 3 << false;
  }
  void levelRule() {
    QFETCH(int, current);
    QFETCH(int, call);
    QFETCH(bool, printed);
    levelled::setLevel(static_cast<Level>(current));
    QCOMPARE(levelled::getLevel(), static_cast<Level>(current));
    auto log = levelled::createLogger(QStringLiteral("SecureStorage"));
    switch (call) {
    case 0: log.debug(QStringLiteral("x")); break;
    case 1: log.info(QStringLiteral("x")); break;
    case 2: log.warn(QStringLiteral("x")); break;
    default: log.error(QStringLiteral("x")); break;
    }
    QCOMPARE(m_lines.size(), printed ? 1 : 0);
    if (printed)
      QCOMPARE(m_lines[0].second, QStringLiteral("[SecureStorage] x"));
  }
};

QTEST_GUILESS_MAIN(LoggerTest)
#include "test_logger.moc"
