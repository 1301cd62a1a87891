// Auto-delete's rules without a server: reading the state event, the notices' contents, who may
// manage, which events each deletion takes, and the pacing of delete all under rate limits.
#include "features/im/auto_delete.h"

#include <QJsonObject>
#include <QtTest>

using namespace hv::im;

namespace {
// Builds one raw room event the way the server sends it. The redacted flag only adds
// redacted_because under unsigned; the content passed in stays as given, so a redacted event is
// told apart by that marker and not by an empty content.
QJsonObject makeEvent(const QString &id, const QString &type, qint64 ts, const QJsonObject &content, bool redacted = false) {
  QJsonObject e{{"event_id", id}, {"type", type}, {"origin_server_ts", double(ts)}, {"content", content}, {"sender", "@a:x.org"}};
  if (redacted)
    e.insert("unsigned", QJsonObject{{"redacted_because", QJsonObject{{"type", "m.room.redaction"}}}});
  return e;
}
} // namespace

// Qt Test runs each private slot as a test of its own; a slot ending in _data fills the table of
// rows for the slot of the same name without the suffix.
class AutoDeleteRulesTest : public QObject {
  Q_OBJECT
private slots:
  void readSettings() {
    QVERIFY(!readAutoDeleteSettings({}).has_value());
    // A max_age that is a string is refused, not converted to a number.
    QVERIFY(!readAutoDeleteSettings({{"max_age", "3600"}}).has_value());
    // Only max_age is required. With a positive value and no enabled field the settings count as
    // enabled, and the unknown author and time stay empty and 0.
    const auto plain = readAutoDeleteSettings({{"max_age", 3600}});
    QVERIFY(plain && plain->enabled && plain->enabledBy.isEmpty() && plain->enabledAt == 0);
    // A max_age of 0 still gives settings, which keeps "turned off" apart from "never set".
    QVERIFY(!readAutoDeleteSettings({{"max_age", 0}})->enabled);
    // An explicit enabled of false wins over a positive max_age.
    const auto full = readAutoDeleteSettings({{"enabled", false}, {"max_age", 86400}, {"enabled_by", "@a:x.org"}, {"enabled_at", 5.0}});
    QVERIFY(full && !full->enabled && full->maxAge == 86400 && full->enabledBy == "@a:x.org" && full->enabledAt == 5);
  }

  void stateAndNotices() {
    const QJsonObject state = autoDeleteStateContent(604800, "@a:x.org", 1000);
    QCOMPARE(state, (QJsonObject{{"enabled", true}, {"max_age", 604800}, {"enabled_by", "@a:x.org"}, {"enabled_at", 1000}}));
    // The age is in seconds: 604800 / 86400 gives the 7 in the text.
    const QJsonObject on = autoDeleteNotice(604800);
    QCOMPARE(on.value("msgtype").toString(), QString("m.notice"));
    QCOMPARE(on.value("body").toString(), QString("Auto-delete enabled: messages older than 7_days will be deleted"));
    QCOMPARE(on.value("halvion.auto_delete_notice").toObject(), (QJsonObject{{"action", "enabled"}, {"max_age", 604800}}));
    QCOMPARE(autoDeleteNotice(0).value("body").toString(), QString("Auto-delete disabled"));
    const QJsonObject all = deleteAllNotice("Ann", "@a:x.org", 3);
    QCOMPARE(all.value("body").toString(), QString("Ann deleted all messages (3 messages)"));
    // With no display name the user ID takes its place.
    QCOMPARE(deleteAllNotice("", "@a:x.org", 1).value("body").toString(), QString("@a:x.org deleted all messages (1 messages)"));
    QVERIFY(isHvSystemNotice(on) && isHvSystemNotice(all));
    // Both halves are needed: a plain m.notice lacks this program's key, and the key on an m.text
    // message does not count either.
    QVERIFY(!isHvSystemNotice({{"msgtype", "m.notice"}, {"body", "x"}}));
    QVERIFY(!isHvSystemNotice({{"msgtype", "m.text"}, {"halvion.delete_all_notice", QJsonObject{}}}));
  }

  void whoManages_data() {
    QTest::addColumn<bool>("hasLevels");
    QTest::addColumn<bool>("direct");
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("manages");
    // Without levels only the direct flag decides: a level of 0 manages a direct chat, while 100
    // does not help in a group.
    QTest::newRow("no levels, direct chat") << false << true << 0 << true;
    QTest::newRow("no levels, group") << false << false << 100 << false;
    QTest::newRow("49 below redact 50") << true << false << 49 << false;
    QTest::newRow("50 at redact 50") << true << true << 50 << true;
  }
  void whoManages() {
    QFETCH(bool, hasLevels);
    QFETCH(bool, direct);
    QFETCH(int, level);
    QFETCH(bool, manages);
    // The last argument is the redact level. It is inclusive, so 50 passes and 49 does not.
    QCOMPARE(canManageAutoDelete(hasLevels, direct, level, 50), manages);
  }

  void candidates() {
    // The times 100 and 5000 lie on either side of the cut-off of 1000. Results must keep the
    // order of this list, and the last check picks the two notices by position, so a new event
    // belongs at the end.
    const QList<QJsonObject> events{
        makeEvent("$old", "m.room.message", 100, {{"msgtype", "m.text"}}),
        makeEvent("$oldNotice", "m.room.message", 100, autoDeleteNotice(3600)),
        makeEvent("$oldRedacted", "m.room.message", 100, {}, true),
        makeEvent("$oldEncrypted", "m.room.encrypted", 100, {}),
        makeEvent("$oldPoll", "org.matrix.msc3381.poll.start", 100, {}),
        makeEvent("$new", "m.room.message", 5000, {{"msgtype", "m.text"}}),
        makeEvent("$poll", "m.poll.start", 5000, {}),
        makeEvent("$allNotice", "m.room.message", 5000, deleteAllNotice("A", "@a:x.org", 2)),
    };
    // The run: messages older than the cut-off, notices included, no polls or encrypted ones.
    QCOMPARE(autoDeleteCandidates(events, 1000), (QStringList{"$old", "$oldNotice"}));
    // Delete all: messages and polls, never this program's notices.
    QCOMPARE(deleteAllCandidates(events), (QStringList{"$old", "$oldPoll", "$new", "$poll"}));
    // Only notices: nothing to delete.
    QCOMPARE(deleteAllCandidates({events.at(1), events.at(7)}), QStringList{});
  }

  // A limit with retry_after_ms 2000 waits that long; a success after it puts the pause back
  // to 300 ms. Three limits in a row: waits of 600 and 1200 ms, and the pause after the skipped
  // event has grown to 2400 ms.
  void pacing() {
    DeletePacing p;
    QCOMPARE(p.waitAfterLimit(2000), 2000);
    p.succeeded();
    QCOMPARE(p.pauseMs, 300);
    DeletePacing q;
    // With no time from the server the pause doubles and is also the wait: from the starting 300
    // ms to 600, then 1200.
    QCOMPARE(q.waitAfterLimit(std::nullopt), 600);
    QCOMPARE(q.waitAfterLimit(std::nullopt), 1200);
    q.waitAfterLimit(std::nullopt);
    QCOMPARE(q.pauseMs, 2400);
    // Five more doublings from 2400 would reach 76800 ms, so this shows that the growth stops at
    // the cap.
    for (int i = 0; i < 5; ++i)
      q.waitAfterLimit(std::nullopt);
    QCOMPARE(q.pauseMs, DELETE_ALL_MAX_PAUSE_MS);
  }

  void optionKeys() {
    // The choices in seconds: off, one hour, one day, seven days and thirty days.
    QCOMPARE(autoDeleteOptions(), (QList<qint64>{0, 3600, 86400, 604800, 2592000}));
    QCOMPARE(autoDeleteOptionKey(0), QString("auto_delete.off"));
    QCOMPARE(autoDeleteOptionKey(2592000), QString("auto_delete.30_days"));
    // An age that is not among the choices falls back to the key for off.
    QCOMPARE(autoDeleteOptionKey(5), QString("auto_delete.off"));
  }
};

// These rules need no window, so a core application without a GUI is enough. The moc include below
// is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(AutoDeleteRulesTest)
#include "test_auto_delete_rules.moc"
