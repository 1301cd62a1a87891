// The system VoIP provider's fixed parts: the shown state of every library state, its
// registration record and its two header buttons.
#include "features/calls/voip_provider.h"

#include <QtTest>

using namespace hv;
using namespace hv::calls;

class TestVoipProvider : public QObject {
  Q_OBJECT
private slots:
  void shownState_data() {
    QTest::addColumn<QString>("library");
    QTest::addColumn<QString>("shown");
    QTest::newRow("fledgling") << "fledgling" << "connecting";
    QTest::newRow("wait_local_media") << "wait_local_media" << "connecting";
    QTest::newRow("create_offer") << "create_offer" << "connecting";
    QTest::newRow("invite_sent") << "invite_sent" << "ringing";
    QTest::newRow("create_answer") << "create_answer" << "connecting";
    QTest::newRow("connecting is shown connected") << "connecting" << "connected";
    QTest::newRow("connected") << "connected" << "connected";
    QTest::newRow("ringing") << "ringing" << "ringing";
    QTest::newRow("ended") << "ended" << "ended";
    QTest::newRow("upper case") << "ENDED" << "ended";
    QTest::newRow("hangup") << "remote_hangup" << "ended";
    QTest::newRow("anything else") << "on_hold" << "connecting";
  }
  void shownState() {
    QFETCH(QString, library);
    QFETCH(QString, shown);
    QCOMPARE(shownCallState(library), shown);
  }

  void everyLibraryStateHasItsShownState() {
    const QHash<CallState, QString> expected{
        {CallState::Fledgling, "connecting"}, {CallState::WaitLocalMedia, "connecting"}, {CallState::CreateOffer, "connecting"},
        {CallState::InviteSent, "ringing"},   {CallState::CreateAnswer, "connecting"},   {CallState::Ringing, "ringing"},
        {CallState::Connecting, "connected"}, {CallState::Connected, "connected"},       {CallState::Ended, "ended"}};
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
      QCOMPARE(shownCallState(callStateName(it.key())), it.value());
  }

  void registration() {
    const apps::ProviderRegistration r = voipProviderRegistration(1234);
    QCOMPARE(r.appId, "system.hv-core.voip");
    QCOMPARE(r.name, "System VoIP");
    QCOMPARE(r.version, "1.0.0");
    QVERIFY(r.isActive);
    QCOMPARE(r.extensionPoints, (QStringList{"chat_header_actions", "incoming_call_overlay", "active_call_panel"}));
    QCOMPARE(r.registeredAt, 1234);
  }

  void headerButtons() {
    QList<std::pair<QString, bool>> placed;
    const QList<apps::ChatHeaderAction> actions =
        voipHeaderActions([&](const QString &room, bool video) { placed.append({room, video}); });
    QCOMPARE(actions.size(), 2);
    QCOMPARE(actions[0].id, "system.hv-core.voip:voice");
    QCOMPARE(actions[0].label, "Start voice call");
    QCOMPARE(actions[0].icon, "phone");
    QCOMPARE(actions[0].priority, 100.0);
    QCOMPARE(actions[1].id, "system.hv-core.voip:video");
    QCOMPARE(actions[1].label, "Start video call");
    QCOMPARE(actions[1].icon, "video");
    QCOMPARE(actions[1].priority, 99.0);
    actions[0].onClick("!a:hs");
    actions[1].onClick("!b:hs");
    QCOMPARE(placed, (QList<std::pair<QString, bool>>{{"!a:hs", false}, {"!b:hs", true}}));
  }
};

QTEST_GUILESS_MAIN(TestVoipProvider)
#include "test_voip_provider.moc"
