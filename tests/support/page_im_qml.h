// The main screen as integration tests load it: a NavigationStore and MessengerState over the
// test's client (root properties `client`, `userId`; the store as `navigation`) and the real
// PageIM (objectName "page") filling a 1280 x 800 window.
#pragma once

#include <QByteArray>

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

} // namespace hv::test
