// A searchable room list: Up/Down move, Enter opens, a click opens. `rooms` is a room list
// model; `query` filters it by name.
import QtQuick
import Halvion 1.0
import kit

ListView {
    id: list
    property var rooms
    property string query
    property string selectedRoomId
    property NavigationStore navigation
    property string accessibleName: I18n.t("im.room_list")
    signal roomActivated(string roomId)
    signal leaveTop()

    clip: true
    boundsBehavior: Flickable.StopAtBounds
    keyNavigationEnabled: true
    highlightMoveDuration: 0
    activeFocusOnTab: true
    currentIndex: -1
    Accessible.role: Accessible.List
    Accessible.name: accessibleName

    model: RoomSearchModel {
        id: search
        rooms: list.rooms
        query: list.query
    }

    function activateCurrent() {
        const r = search.get(currentIndex)
        if (r.roomId)
            roomActivated(r.roomId)
    }
    Keys.onReturnPressed: activateCurrent()
    Keys.onEnterPressed: activateCurrent()
    Keys.onUpPressed: (event) => {
        if (currentIndex <= 0) leaveTop()
        else decrementCurrentIndex()
    }
    onActiveFocusChanged: if (activeFocus && currentIndex < 0 && count > 0) currentIndex = 0

    delegate: RoomRow {
        width: ListView.view.width
        roomId: model.roomId
        roomName: model.name
        avatarUrl: model.avatarUrl
        preview: model.preview
        typingNames: model.typingNames || []
        timeText: list.navigation && model.timestamp > 0
            ? list.navigation.formatTime(model.timestamp, I18n.t("common.yesterday")) : ""
        unreadCount: model.unreadCount
        highlightCount: model.highlightCount
        selected: model.roomId === list.selectedRoomId
        current: index === list.currentIndex
        onClicked: {
            list.currentIndex = index
            list.roomActivated(model.roomId)
        }
    }
}
