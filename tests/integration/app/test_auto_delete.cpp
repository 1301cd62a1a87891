// Auto-delete and delete all on the real page against the local Synapse: the chat header's
// button opens the panel; choosing 7 days sends the state event and the notice naming 7_days;
// a member below the redaction level sees the no-permission text; a run with nothing old enough
// redacts nothing; delete all (after its confirmation, from the room info) redacts every
// message of both people, keeps the notices and posts the count.
#include "core/kv_store.h"
#include "features/direct/dm_room_map.h"
#include "features/im/direct_chat_startup.h"
#include "matrix/client.h"
#include "matrix/room.h"
#include "support/page_im_qml.h"

#include "../matrix/matrix_test_util.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QtTest>

using namespace hv;
using hv::test::TestUser;

class TestAutoDelete : public test::PageImTest {
  Q_OBJECT
  TestUser m_bob;
  QString m_group;

  QObject *deleter() {
    QQuickItem *host = anywhere("inlinePanel");
    for (QObject *o : host ? host->findChildren<QObject *>() : QList<QObject *>()) {
      if (o->inherits("hv::im::AutoDeleteState"))
        return o;
    }
    return nullptr;
  }
  QJsonArray messages(const QString &room, const TestUser &as) {
    return test::requestJson("GET", path(room) + "/messages?dir=b&limit=100", {}, as.accessToken).body.value("chunk").toArray();
  }
  void openPanel(const QString &room) {
    QMetaObject::invokeMethod(nav(), "closeInlinePanel");
    QTRY_VERIFY_WITH_TIMEOUT(m_client->room(room), 20000);
    QMetaObject::invokeMethod(page(), "showRoom", Q_ARG(QVariant, room), Q_ARG(QVariant, QString()));
    QTRY_VERIFY_WITH_TIMEOUT(test::shown(anywhere("autoDeleteButton")), 20000);
    QVERIFY(clickNamed("autoDeleteButton"));
    QTRY_COMPARE(panel(), QStringLiteral("auto-delete"));
    QTRY_VERIFY(deleter());
  }

private slots:
  void initTestCase() {
    QVERIFY2(m_hs.isValid(), "homeserver fixture not running");
    KvStore::instance().clear();
    m_me = m_hs.registerUser(QStringLiteral("ad_me"));
    m_bob = m_hs.registerUser(QStringLiteral("ad_bob"));
    auto login = test::libraryLogin(m_hs, m_me);
    QVERIFY(login.ok());
    m_client = test::makeClient(m_hs, login.value(), test::freshStorePath(QStringLiteral("auto_delete")));
    m_client->start();
    QVERIFY(test::waitForState(*m_client, matrix::SyncState::Syncing));
    QVERIFY(im::startDirectChats(m_client.get()));
    m_group = m_hs.createRoom(m_me, QJsonObject{{"name", "Cleanup Crew"}, {"preset", "private_chat"}, {"invite", QJsonArray{m_bob.userId}}});
    m_hs.join(m_bob, m_group);
    QVERIFY(loadPage(QStringLiteral("AutoDeleteTest.qml")));
  }

  void cleanupTestCase() {
    m_ui.reset();
    if (m_client)
      m_client->stop();
    direct::DMRoomMap::dropShared();
  }

  // 7 days: the state event with the setter and time, then the notice naming the interval.
  void enableSevenDays() {
    openPanel(m_group);
    QVERIFY(deleter()->property("canManage").toBool());
    QVERIFY(m_ui.shot(QStringLiteral("auto-delete-panel.png")));
    QVERIFY(clickNamed("autoDeleteOption-604800"));
    QTRY_COMPARE_WITH_TIMEOUT(state(m_group, "halvion.room.auto_delete").value("max_age").toInt(), 604800, 20000);
    const QJsonObject content = state(m_group, "halvion.room.auto_delete");
    QCOMPARE(content.value("enabled").toBool(), true);
    QCOMPARE(content.value("enabled_by").toString(), m_me.userId);
    QVERIFY(content.value("enabled_at").toDouble() > 0);
    QVERIFY(QTest::qWaitFor([&] {
      for (const QJsonValue &v : messages(m_group, m_bob)) {
        const QJsonObject c = v.toObject().value("content").toObject();
        if (c.value("body").toString() == QLatin1String("Auto-delete enabled: messages older than 7_days will be deleted"))
          return c.value("halvion.auto_delete_notice").toObject().value("max_age").toInt() == 604800;
      }
      return false;
    }, 20000));
    QTRY_VERIFY_WITH_TIMEOUT(test::shown(anywhere("autoDeleteStatus")), 20000);
    QVERIFY(text("autoDeleteStatus").contains(m_me.userId));
  }

  // A run with nothing older than the interval redacts nothing.
  void runWithNothingOld() {
    m_hs.sendText(m_bob, m_group, QStringLiteral("fresh message"));
    openPanel(m_group);
    QTRY_VERIFY(deleter()->property("isEnabled").toBool());
    QSignalSpy finished(deleter(), SIGNAL(runFinished(int)));
    QVERIFY(clickNamed("autoDeleteRunNow"));
    QVERIFY(finished.wait(30000) || finished.count() == 1);
    QCOMPARE(finished.first().first().toInt(), 0);
  }

  // A member below the redaction level may not manage it.
  void memberWithoutRight() {
    const QString room = m_hs.createRoom(m_bob, QJsonObject{{"name", "Bob's"}, {"preset", "private_chat"}, {"invite", QJsonArray{m_me.userId}}});
    m_hs.join(m_me, room);
    QTRY_VERIFY_WITH_TIMEOUT(m_client->room(room) && m_client->room(room)->membership() == QLatin1String("join"), 20000);
    openPanel(room);
    QTRY_VERIFY(test::shown(anywhere("autoDeleteNoPermission")));
    QCOMPARE(text("autoDeleteNoPermission"), test::catalogueText("auto_delete.no_permission"));
    QVERIFY(!anywhere("autoDeleteOption-3600") || !test::shown(anywhere("autoDeleteOption-3600")));
  }

  // Delete all from the room info: every message of both people goes, the notices stay, and
  // a notice with the count follows.
  void deleteAll() {
    for (int i = 0; i < 3; ++i)
      m_hs.sendText(m_bob, m_group, QStringLiteral("bob %1").arg(i));
    m_hs.sendText(m_me, m_group, QStringLiteral("mine"));
    QVERIFY(openInfo(m_group));
    QTRY_VERIFY(test::shown(anywhere("deleteAllRow")));
    QVERIFY(clickNamed("deleteAllRow"));
    QObject *confirm = m_ui.findObject(QStringLiteral("deleteAllConfirm"));
    QTRY_VERIFY(confirm && confirm->property("opened").toBool());
    QVERIFY(m_ui.shot(QStringLiteral("delete-all-confirm.png")));
    QVERIFY(clickNamed("deleteAllConfirmButton"));
    // 3 + 1 new messages and the earlier "fresh message".
    QVERIFY(QTest::qWaitFor([&] {
      for (const QJsonValue &v : messages(m_group, m_bob)) {
        const QJsonObject c = v.toObject().value("content").toObject();
        if (c.contains("halvion.delete_all_notice"))
          return c.value("halvion.delete_all_notice").toObject().value("deleted_count").toInt() == 5;
      }
      return false;
    }, 60000));
    int left = 0, notices = 0;
    for (const QJsonValue &v : messages(m_group, m_bob)) {
      const QJsonObject e = v.toObject();
      if (e.value("type").toString() != QLatin1String("m.room.message"))
        continue;
      const QJsonObject c = e.value("content").toObject();
      if (c.contains("halvion.auto_delete_notice") || c.contains("halvion.delete_all_notice"))
        ++notices;
      else if (!c.isEmpty())
        ++left;
    }
    QCOMPARE(left, 0);
    QCOMPARE(notices, 2);
  }
};

QTEST_MAIN(TestAutoDelete)
#include "test_auto_delete.moc"
