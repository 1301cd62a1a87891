// The main screen as integration tests load it: a NavigationStore and MessengerState over the
// test's client (root properties `client`, `userId`; the stores as `navigation`, `messenger`)
// and the real PageIM (objectName "page") filling a 1280 x 800 window.
#pragma once

#include "matrix/client.h"
#include "support/homeserver.h"
#include "support/qml_harness.h"

#include <QByteArray>
#include <QQuickItem>
#include <QUrl>
#include <algorithm>
#include <memory>

namespace hv::test {

inline const QByteArray PAGE_IM_QML = R"(
import QtQuick
import Halvion 1.0

Item {
    id: root
    width: 1280
    height: 800
    property QtObject client: null
    property string userId
    property alias navigation: nav
    property alias messenger: messenger
    NavigationStore { id: nav }
    MessengerState { id: messenger; client: root.client }
    PageIM {
        objectName: "page"
        anchors.fill: parent
        focus: true
        navigation: nav
        directRooms: messenger.rooms.directRooms
        groupRooms: messenger.rooms.groupRooms
        invites: messenger.rooms.invites
        groupInvites: messenger.rooms.groupInvites
        roomStore: messenger.rooms
        directory: messenger.directory
        userId: root.userId
        client: root.client
    }
}
)";

// The helpers of tests that drive the page's panels: the harness, the signed-in user and their
// client, and lookups of controls anywhere in the window (popups included), made visible in
// their panel before a click.
class PageImTest : public QObject {
protected:
  TestHomeserver m_hs = TestHomeserver::fromEnvironment();
  TestUser m_me;
  std::unique_ptr<matrix::Client> m_client;
  QmlHarness m_ui{HarnessSetup{true, host::CommandLine{}, {sourceDir() + "/qml"}}};

  static QString enc(const QString &s) { return QString::fromUtf8(QUrl::toPercentEncoding(s)); }
  QObject *nav() { return m_ui.root()->property("navigation").value<QObject *>(); }
  QQuickItem *page() { return m_ui.findInTree(QStringLiteral("page")); }
  QQuickItem *anywhere(const QString &name) {
    QQuickItem *top = m_ui.window()->contentItem();
    while (top->parentItem())
      top = top->parentItem();
    return findInTree(top, name);
  }
  QString panel() { return nav()->property("inlinePanel").toString(); }
  QString text(const QString &name) {
    QQuickItem *item = anywhere(name);
    return item ? item->property("text").toString() : QString();
  }
  // Scrolls the panel so the item is in view (panels are taller than the window).
  void scrollTo(QQuickItem *item) {
    for (QQuickItem *p = item ? item->parentItem() : nullptr; p; p = p->parentItem()) {
      if (!p->inherits("QQuickFlickable"))
        continue;
      QQuickItem *contentItem = p->property("contentItem").value<QQuickItem *>();
      const qreal y = item->mapToItem(contentItem, QPointF(0, 0)).y();
      const qreal maxY = std::max<qreal>(0, p->property("contentHeight").toReal() - p->height());
      p->setProperty("contentY", std::min(maxY, std::max<qreal>(0, y - p->height() / 2)));
      return;
    }
  }
  bool clickNamed(const QString &name) {
    QQuickItem *item = anywhere(name);
    scrollTo(item);
    return item && shown(item) && m_ui.click(item);
  }
  QString path(const QString &room) { return m_hs.baseUrl() + "/_matrix/client/v3/rooms/" + enc(room); }
  QJsonObject state(const QString &room, const QString &type, const QString &key = {}) {
    return requestJson("GET", path(room) + "/state/" + type + "/" + enc(key), {}, m_me.accessToken).body;
  }
  // Opens the room from outside the lists and its info panel through the header's button.
  bool openInfo(const QString &room) {
    QMetaObject::invokeMethod(nav(), "closeInlinePanel");
    if (!QTest::qWaitFor([&] { return m_client->room(room) != nullptr; }, 20000))
      return false;
    QMetaObject::invokeMethod(page(), "showRoom", Q_ARG(QVariant, room), Q_ARG(QVariant, QString()));
    if (!QTest::qWaitFor([&] { return shown(anywhere("roomInfoButton")); }, 20000) || !clickNamed("roomInfoButton"))
      return false;
    return QTest::qWaitFor([&] { return panel() == QLatin1String("room-info") && shown(anywhere("roomInfoName")); }, 5000);
  }
  // Loads the page over the test's client as `name` (a file name for the engine's messages).
  bool loadPage(const QString &name) {
    if (!m_ui.loadQml(PAGE_IM_QML, QUrl::fromLocalFile(sourceDir() + "/qml/im/" + name)))
      return false;
    m_ui.root()->setProperty("userId", m_me.userId);
    m_ui.root()->setProperty("client", QVariant::fromValue<QObject *>(m_client.get()));
    return m_ui.show();
  }
};

} // namespace hv::test

