// The host API router: a gated method reaches its service only when its permission is effective
// for the calling app; every call is answered exactly once.
#include "features/apps/host_api.h"

#include <QTest>

using namespace hv::apps;

namespace {
// Records what gets through the router and then answers three times on purpose, so a test can show
// that the caller sees just the first answer.
class RecordingService : public HostApiService {
public:
  explicit RecordingService(QHash<QString, QString> methods) : m_methods(std::move(methods)) {}
  QHash<QString, QString> methods() const override { return m_methods; }
  void invoke(const HostCall &call, HostReply reply) override {
    seen << call.method;
    // Echoing x makes the result prove that the arguments travelled with the call. This answer
    // must stay first, because the two below carry other values.
    reply.resolve(call.args.value(QStringLiteral("x")));
    reply.resolve(QStringLiteral("second answer"));
    reply.reject(QStringLiteral("late failure"));
  }
  QStringList seen;

private:
  QHash<QString, QString> m_methods;
};

struct Answer {
  // A counter rather than a flag, since a flag could not tell one answer from three.
  int count = 0;
  bool ok = false;
  QJsonValue result;
  QString error;
};

// The callback keeps a reference to the Answer, so the Answer must outlive the reply. The tests
// hold it on the stack, which is enough because RecordingService answers inside invoke.
HostReply recording(Answer &a) {
  return HostReply([&a](bool ok, const QJsonValue &result, const QString &error) {
    ++a.count;
    a.ok = ok;
    a.result = result;
    a.error = error;
  });
}
} // namespace

class TestHostApi : public QObject {
  Q_OBJECT
private slots:
  void gate_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<bool>("effective");
    QTest::addColumn<bool>("reached");
    QTest::addColumn<QString>("error");
    QTest::newRow("open method, nothing effective") << "open" << false << true << "";
    QTest::newRow("gated, effective") << "gated" << true << true << "";
    // The permission named here must match the one that gate() maps to "gated".
    QTest::newRow("gated, not effective") << "gated" << false << false << "Permission denied: matrix.send.messages";
    QTest::newRow("unknown method") << "missing" << true << false << "Unknown method: missing";
  }
  void gate() {
    QFETCH(QString, method);
    QFETCH(bool, effective);
    QFETCH(bool, reached);
    QFETCH(QString, error);
    RecordingService service({{QStringLiteral("open"), QString()}, {QStringLiteral("gated"), QStringLiteral("matrix.send.messages")}});
    HostApiRouter router;
    router.addService(&service);
    // Collects "app permission" pairs, to show what the router asks the rule and how often.
    QStringList asked;
    router.setEffective([&](const QString &appId, const QString &permission) {
      asked << appId + QLatin1Char(' ') + permission;
      return effective;
    });
    Answer a;
    router.dispatch(HostCall{QStringLiteral("halvion.a"), method, QJsonObject{{QStringLiteral("x"), 7}}}, recording(a));
    QCOMPARE(service.seen.size(), reached ? 1 : 0);
    QCOMPARE(a.count, 1); // the service's second and third answers are dropped
    QCOMPARE(a.ok, error.isEmpty());
    QCOMPARE(a.error, error);
    if (reached)
      QCOMPARE(a.result.toInt(), 7);
    // The rule is asked exactly once for the gated method, with the calling app's ID, and not at
    // all for an open or unknown one.
    QCOMPARE(asked, method == QLatin1String("gated") ? QStringList{QStringLiteral("halvion.a matrix.send.messages")} : QStringList{});
  }

  // setEffective is left out here: a router without a rule refuses a gated method instead of
  // letting it through.
  void withoutEffectiveRuleNothingGatedPasses() {
    RecordingService service({{QStringLiteral("gated"), QStringLiteral("storage.read")}});
    HostApiRouter router;
    router.addService(&service);
    Answer a;
    router.dispatch(HostCall{QStringLiteral("halvion.a"), QStringLiteral("gated"), {}}, recording(a));
    QCOMPARE(a.error, QStringLiteral("Permission denied: storage.read"));
    QVERIFY(service.seen.isEmpty());
  }

  void firstServiceKeepsAMethod() {
    RecordingService first({{QStringLiteral("m"), QString()}});
    RecordingService second({{QStringLiteral("m"), QStringLiteral("crypto.sign")}, {QStringLiteral("n"), QString()}});
    HostApiRouter router;
    router.addService(&first);
    router.addService(&second);
    // Refusing everything makes a wrong choice visible: if the second service's "m" were picked,
    // crypto.sign would be denied and a.ok would be false.
    router.setEffective([](const QString &, const QString &) { return false; });
    Answer a, b;
    // The first service's open method, not the second's gated one.
    router.dispatch(HostCall{QStringLiteral("x"), QStringLiteral("m"), {}}, recording(a));
    QCOMPARE(first.seen, QStringList{QStringLiteral("m")});
    QVERIFY(a.ok);
    // Losing "m" to the first service does not cost the second its other methods.
    router.dispatch(HostCall{QStringLiteral("x"), QStringLiteral("n"), {}}, recording(b));
    QCOMPARE(second.seen, QStringList{QStringLiteral("n")});
  }
};

QTEST_GUILESS_MAIN(TestHostApi)
#include "test_host_api.moc"
