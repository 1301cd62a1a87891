// The "/im" route: the client start-up (splash, errors) and, once the first sync is prepared,
// the main screen with its navigation store. The room lists stay empty until the room-list
// store is bound here.
import QtQuick
import Halvion 1.0
import "../client"

Item {
    id: route
    NavigationStore { id: navigation }
    StaticRoomListModel { id: noDirectRooms }
    StaticRoomListModel { id: noGroupRooms }

    ClientRoot {
        id: clientRoot
        anchors.fill: parent
        content: Component {
            PageIM {
                focus: true
                navigation: navigation
                directRooms: noDirectRooms
                groupRooms: noGroupRooms
                userId: clientRoot.state_.userId
            }
        }
    }
}
