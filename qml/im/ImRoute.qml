// The "/im" route: the main screen with its navigation store. The room lists stay empty until
// the room-list store is bound here; the client start-up wraps this view with its splash.
import QtQuick
import Halvion 1.0

Item {
    id: route
    NavigationStore { id: navigation }
    StaticRoomListModel { id: noDirectRooms }
    StaticRoomListModel { id: noGroupRooms }

    PageIM {
        anchors.fill: parent
        focus: true
        navigation: navigation
        directRooms: noDirectRooms
        groupRooms: noGroupRooms
    }
}
