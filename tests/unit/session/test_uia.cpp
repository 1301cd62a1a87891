// In-app user-interactive authentication without a server: flow choice, the stage to show,
// the stage error line, the auth dictionaries, and how one attempt of an action ends.
#include "session/uia.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace hv;
using namespace hv::uia;

namespace {
// Text that does not parse gives an empty object rather than an error, so a typo in a literal
// shows up as missing keys.
QJsonObject json(const char *text) { return QJsonDocument::fromJson(text).object(); }

// A fake protected request answering from a queue.
UIARequest scripted(QList<Result<UIAResponse>> *answers, QList<QJsonObject> *sent) {
  // Holds only pointers to the two lists, so both must outlive the action that uses this request.
  return [answers, sent](const QJsonObject &auth, std::function<void(Result<UIAResponse>)> done) {
    sent->append(auth);
    // Answers before the call returns, which lets the tests check the state right after
    // submitPassword(). The queue needs one entry for each expected request, as takeFirst() must
    // not be called on an empty list.
    done(answers->takeFirst());
  };
}
} // namespace

class TestUia : public QObject {
  Q_OBJECT
private slots:
  void flowChoice_data() {
    QTest::addColumn<QString>("authData");
    QTest::addColumn<QString>("chosen"); // stages of the chosen flow, "" when unsupported
    QTest::addColumn<QString>("stage");
    // Position of the stage within the flow, counted from 1.
    QTest::addColumn<int>("current");
    QTest::newRow("password only") << R"({"flows":[{"stages":["m.login.password"]}],"session":"s"})"
                                   << "m.login.password" << "m.login.password" << 1;
    // The email flow is filtered out as unsupported. Of the two that remain, the order sent by the
    // server decides, so SSO comes before the password.
    QTest::newRow("first fully supported flow wins")
        << R"({"flows":[{"stages":["m.login.email.identity"]},{"stages":["m.login.sso"]},{"stages":["m.login.password"]}]})"
        << "m.login.sso" << "m.login.sso" << 1;
    // One unsupported stage rules out its whole flow: the password stage does not save the first
    // one.
    QTest::newRow("every flow has an unsupported stage")
        << R"({"flows":[{"stages":["m.login.password","m.login.recaptcha"]},{"stages":["m.login.terms"]}]})" << "" << "" << 1;
    QTest::newRow("no flows") << R"({"session":"s"})" << "" << "" << 1;
    QTest::newRow("second stage after the first completed")
        << R"({"flows":[{"stages":["m.login.sso","m.login.password"]}],"completed":["m.login.sso"]})"
        << "m.login.sso,m.login.password" << "m.login.password" << 2;
    // With one stage of one completed, the position is 2, just past the end, and the stage type is
    // empty.
    QTest::newRow("all completed: nothing shown")
        << R"({"flows":[{"stages":["m.login.password"]}],"completed":["m.login.password"]})" << "m.login.password" << "" << 2;
  }
  void flowChoice() {
    QFETCH(QString, authData);
    QFETCH(QString, chosen);
    QFETCH(QString, stage);
    QFETCH(int, current);
    const QJsonObject a = json(authData.toUtf8());
    const QList<QStringList> flows = getSupportedUIAFlows(a, SUPPORTED_IN_APP_UIA_STAGES());
    QCOMPARE(flows.isEmpty() ? QString() : flows.first().join(QLatin1Char(',')), chosen);
    // The other members of the action stay empty, since this test only reads the state and submits
    // nothing.
    ActionUIAState state(UIAAction{a, {}, {}}, QStringLiteral("@u:hs"), QStringLiteral("https://hs"));
    QCOMPARE(state.supported(), !chosen.isEmpty());
    QCOMPARE(state.stageType(), stage);
    // The position is not compared for unsupported rows, so their value of 1 is just a filler.
    if (state.supported())
      QCOMPARE(state.current(), current);
  }

  void stageErrors_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("errcode");
    QTest::addColumn<QString>("text");
    // This code gives no error line, even though the stage data carries the message "boom".
    QTest::newRow("first challenge") << "m.login.password" << "M_UNAUTHORIZED" << "";
    QTest::newRow("no error") << "m.login.password" << "" << "";
    QTest::newRow("wrong password") << "m.login.password" << "M_FORBIDDEN" << "Invalid Password!";
    QTest::newRow("other password error") << "m.login.password" << "M_LIMIT_EXCEEDED" << "M_LIMIT_EXCEEDED: boom";
    // The friendly wording belongs to the password stage. Elsewhere the same code is shown as code
    // and message.
    QTest::newRow("sso forbidden is shown as it is") << "m.login.sso" << "M_FORBIDDEN" << "M_FORBIDDEN: boom";
  }
  void stageErrors() {
    QFETCH(QString, type);
    QFETCH(QString, errcode);
    QFETCH(QString, text);
    QCOMPARE(stageErrorText(AuthStageData{type, {}, QStringLiteral("s"), errcode, QStringLiteral("boom")}), text);
  }

  // JSON objects compare by content, so the order of keys in the literals is irrelevant. The SSO
  // dictionary carries the session alone, without a type.
  void authDictionaries() {
    QCOMPARE(passwordStageAuth(QStringLiteral("@u:hs"), QStringLiteral("pw"), QStringLiteral("S")),
             json(R"({"type":"m.login.password","identifier":{"type":"m.id.user","user":"@u:hs"},"password":"pw","session":"S"})"));
    QCOMPARE(ssoStageAuth(QStringLiteral("S")), json(R"({"session":"S"})"));
    // An unescaped ampersand would cut the session value short after "a b". The slash that ends
    // the server address is not doubled.
    QCOMPARE(ssoFallbackUrl(QStringLiteral("https://hs/"), QStringLiteral("a b&c")).toString(QUrl::FullyEncoded),
             QStringLiteral("https://hs/_matrix/client/v3/auth/m.login.sso/fallback/web?session=a%20b%26c"));
  }

  // One action through a scripted server: challenge, wrong password, success / failure.
  void attempts_data() {
    QTest::addColumn<int>("lastStatus");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("resolved") << 200 << "resolved";
    QTest::newRow("other failure rejects") << 500 << "rejected";
  }
  void attempts() {
    QFETCH(int, lastStatus);
    QFETCH(QString, outcome);
    // The first answer repeats the challenge with an error, which keeps the action running. The
    // second ends it: status 200 resolves, while 500 rejects with the error from its body.
    QList<Result<UIAResponse>> answers{
        UIAResponse{401, json(R"({"flows":[{"stages":["m.login.password"]}],"session":"S","errcode":"M_FORBIDDEN","error":"x"})")},
        UIAResponse{lastStatus, json(lastStatus == 200 ? "{}" : R"({"errcode":"M_UNKNOWN","error":"bad"})")}};
    QList<QJsonObject> sent;
    int resolves = 0, rejects = 0;
    std::optional<Error> reason;
    // This challenge has no errcode, so the error line starts out empty.
    const QJsonObject first = json(R"({"flows":[{"stages":["m.login.password"]}],"session":"S"})");
    ActionUIAState state(makeUIAAction(first, scripted(&answers, &sent), [&](const QJsonObject &) { ++resolves; },
                                       [&](std::optional<Error> r) { ++rejects; reason = r; }),
                         QStringLiteral("@u:hs"), {});
    QCOMPARE(state.errorText(), QString());
    state.submitPassword(QString()); // nothing typed: nothing sent
    QCOMPARE(sent.size(), 0);
    state.submitPassword(QStringLiteral("wrong"));
    QCOMPARE(state.errorText(), QStringLiteral("Invalid Password!"));
    QCOMPARE(state.outcome(), QStringLiteral("running"));
    state.submitPassword(QStringLiteral("right"));
    QCOMPARE(sent.size(), 2);
    // The retry carries the newly typed password together with the session of the challenge.
    QCOMPARE(sent.at(1).value(QStringLiteral("password")).toString(), QStringLiteral("right"));
    QCOMPARE(sent.at(1).value(QStringLiteral("session")).toString(), QStringLiteral("S"));
    QCOMPARE(state.outcome(), outcome);
    // Exactly one of the two callbacks runs, and it runs once. The refused password in between
    // triggers neither.
    QCOMPARE(resolves, outcome == QLatin1String("resolved") ? 1 : 0);
    QCOMPARE(rejects, outcome == QLatin1String("rejected") ? 1 : 0);
    if (rejects)
      QCOMPARE(reason->code, QStringLiteral("M_UNKNOWN"));
    // Both scripted answers are used up by now, so a further request would also find the queue
    // empty.
    state.submitPassword(QStringLiteral("again")); // finished: no more requests
    QCOMPARE(sent.size(), 2);
  }

  // Cancelling ends the action through the reject callback without sending anything, which is why
  // the answer queue can stay empty.
  void cancelRejectsWithoutReason() {
    QList<Result<UIAResponse>> answers;
    QList<QJsonObject> sent;
    int rejects = 0;
    // Starts out filled, so the check for an empty reason proves that the callback really passed
    // none.
    std::optional<Error> reason = Error::make(QStringLiteral("placeholder"));
    ActionUIAState state(makeUIAAction(json(R"({"flows":[{"stages":["m.login.password"]}],"session":"S"})"),
                                       scripted(&answers, &sent), [](const QJsonObject &) {},
                                       [&](std::optional<Error> r) { ++rejects; reason = r; }),
                         QStringLiteral("@u:hs"), {});
    state.cancel();
    // The second call finds the action already finished and must not reject again.
    state.cancel();
    QCOMPARE(rejects, 1);
    QVERIFY(!reason);
    QCOMPARE(state.outcome(), QStringLiteral("rejected"));
  }

  // The challenge offers a supported SSO stage but has no session to put into the fallback
  // address. openSso() therefore opens nothing and does not mark the page as opened.
  void ssoStageNeedsASession() {
    QList<QUrl> opened;
    ActionUIAState noSession(UIAAction{json(R"({"flows":[{"stages":["m.login.sso"]}]})"), {}, {}}, {}, QStringLiteral("https://hs"));
    // Records each address, so the test can tell that none was opened.
    noSession.setUrlOpener([&](const QUrl &u) { opened << u; });
    noSession.openSso();
    QVERIFY(opened.isEmpty());
    QVERIFY(!noSession.ssoOpened());
  }
};

QTEST_MAIN(TestUia)
#include "test_uia.moc"
