// The pending password challenge of the recovery-key flows: answered once, with the password's
// auth dictionary (the server's session kept) or with nothing on cancel; nothing is sent
// without a challenge, a password or a user; a further stage handed over while answering stays
// pending for the next submission; only a challenge with a password-only flow (or none given)
// is one a password can answer.
#include "features/security/password_challenge.h"

#include <QtTest>

using hv::security::PasswordChallenge;

// Drives a PasswordChallenge through its life: hold stores a server challenge with an answer
// callback, then submitPassword, cancel or clear ends it. The callbacks made by recorder write
// into m_answers, which the tests read to see how often and with what the challenge was answered.
// That list is the only state shared between tests, and init empties it before each run.
class PasswordChallengeTest : public QObject {
  Q_OBJECT

  QList<std::optional<QJsonObject>> m_answers;
  // A cancel is recorded too, as an entry without a value, so the size of m_answers counts calls
  // and not just sent passwords. The callback captures this and must not outlive the test object.
  PasswordChallenge::Answer recorder() {
    return [this](std::optional<QJsonObject> a) { m_answers.append(std::move(a)); };
  }

private slots:
  // Qt Test calls init before each test function and before each data row; without it, answers
  // left by one row would fail the next row's isEmpty check.
  void init() { m_answers.clear(); }

  void passwordAnswersOnceWithTheSession() {
    PasswordChallenge c;
    QVERIFY(!c.pending());
    // The flows array is empty, which offersPassword turns down, yet the password below is still
    // answered: judging the flows is left to the caller.
    c.hold(QJsonObject{{"session", "S1"}, {"flows", QJsonArray{}}}, recorder());
    QVERIFY(c.pending());
    int before = 0;
    c.submitPassword("@me:hs", "secret", [&] {
      ++before;
      // Inside the lambda QVERIFY returns from the lambda alone. A failure is still recorded, but
      // the rest of the test goes on.
      QVERIFY(m_answers.isEmpty()); // the flow turns busy before the request goes again
      QVERIFY(!c.pending());
    });
    QCOMPARE(before, 1);
    QCOMPARE(m_answers.size(), 1);
    const QJsonObject auth = *m_answers.first();
    QCOMPARE(auth.value("type").toString(), QStringLiteral("m.login.password"));
    QCOMPARE(auth.value("identifier").toObject(), (QJsonObject{{"type", "m.id.user"}, {"user", "@me:hs"}}));
    QCOMPARE(auth.value("password").toString(), QStringLiteral("secret"));
    QCOMPARE(auth.value("session").toString(), QStringLiteral("S1"));
    // Answered: a second submission sends nothing.
    c.submitPassword("@me:hs", "secret", [&] { ++before; });
    c.cancel([&] { ++before; });
    QCOMPARE(before, 1);
    QCOMPARE(m_answers.size(), 1);
  }

  void nothingIsSentWithoutWhatItNeeds_data() {
    QTest::addColumn<bool>("held");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::newRow("no challenge") << false << "@me:hs" << "secret";
    QTest::newRow("empty password") << true << "@me:hs" << "";
    QTest::newRow("no user") << true << "" << "secret";
  }
  void nothingIsSentWithoutWhatItNeeds() {
    QFETCH(bool, held);
    QFETCH(QString, user);
    QFETCH(QString, password);
    PasswordChallenge c;
    if (held)
      c.hold(QJsonObject{{"session", "S1"}}, recorder());
    bool ran = false;
    c.submitPassword(user, password, [&] { ran = true; });
    QVERIFY(!ran);
    QVERIFY(m_answers.isEmpty());
    // A refused submission leaves the challenge held, so the user can correct the input and submit
    // again; in the row without a challenge there is still nothing pending.
    QCOMPARE(c.pending(), held);
  }

  void cancelAnswersNothing() {
    PasswordChallenge c;
    c.hold(QJsonObject{{"session", "S1"}}, recorder());
    c.cancel({});
    QCOMPARE(m_answers.size(), 1);
    QVERIFY(!m_answers.first().has_value());
    QVERIFY(!c.pending());
  }

  void aFurtherStageStaysPending() {
    PasswordChallenge c;
    // The answer callback calls hold on the same object while submitPassword is still running. If
    // submitPassword dropped its challenge after the callback instead of before it, S2 would be
    // lost and the pending check below would fail.
    c.hold(QJsonObject{{"session", "S1"}}, [&](std::optional<QJsonObject> a) {
      m_answers.append(a);
      c.hold(QJsonObject{{"session", "S2"}}, recorder()); // the server's next 401
    });
    c.submitPassword("@me:hs", "first", {});
    QVERIFY(c.pending());
    c.submitPassword("@me:hs", "second", {});
    QCOMPARE(m_answers.size(), 2);
    QCOMPARE(m_answers[1]->value("session").toString(), QStringLiteral("S2"));
    QCOMPARE(m_answers[1]->value("password").toString(), QStringLiteral("second"));
  }

  void clearForgetsWithoutAnswering() {
    PasswordChallenge c;
    c.hold(QJsonObject{{"session", "S1"}}, recorder());
    c.clear();
    QVERIFY(!c.pending());
    c.cancel({});
    QVERIFY(m_answers.isEmpty());
  }

  void offersPassword_data() {
    QTest::addColumn<QJsonObject>("challenge");
    QTest::addColumn<bool>("offered");
    // Turns each inner array into one flow object with its stages, the shape a Matrix server sends
    // for interactive authentication.
    const auto flows = [](QJsonArray stagesOfEach) {
      QJsonArray out;
      for (const QJsonValue &stages : stagesOfEach)
        out.append(QJsonObject{{"stages", stages}});
      return QJsonObject{{"session", "S"}, {"flows", out}};
    };
    QTest::newRow("password") << flows({QJsonArray{"m.login.password"}}) << true;
    QTest::newRow("single sign-on or password") << flows({QJsonArray{"m.login.sso"}, QJsonArray{"m.login.password"}}) << true;
    QTest::newRow("single sign-on only") << flows({QJsonArray{"m.login.sso"}}) << false;
    // The password is just the first of two stages here, so it could not finish the flow alone.
    QTest::newRow("password and then a token") << flows({QJsonArray{"m.login.password", "m.login.email.identity"}}) << false;
    // An empty flows array offers nothing, while the next row, where the key is missing
    // altogether, counts as answerable by a password.
    QTest::newRow("no flows at all") << QJsonObject{{"flows", QJsonArray{}}} << false;
    QTest::newRow("only the error kept") << QJsonObject{{"errcode", "M_UNAUTHORIZED"}} << true;
  }
  void offersPassword() {
    QFETCH(QJsonObject, challenge);
    QFETCH(bool, offered);
    QCOMPARE(PasswordChallenge::offersPassword(challenge), offered);
  }
};

QTEST_GUILESS_MAIN(PasswordChallengeTest)
#include "test_password_challenge.moc"
