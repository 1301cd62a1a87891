// A searchable room list: Up/Down move, Enter opens, a click opens; a right click, the Menu
// key or Shift+F10 asks for the room's context menu. `rooms` is a room list model; `query`
// filters it by name.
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
    // The room's context menu, at (x, y) of `item` (-1, -1: opened from the keyboard).
    signal menuRequested(string roomId, Item item, real x, real y)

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
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
            const r = search.get(currentIndex)
            if (r.roomId && currentItem) list.menuRequested(r.roomId, currentItem, -1, -1)
            event.accepted = true
        }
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
        isDirect: !!model.isDirect
        isPinned: !!model.isPinned
        isMuted: !!model.isMuted
        role: model.role || ""
        presence: model.presence || ""
        previewType: model.previewType || ""
        pendingInvite: !!model.pendingInvite
        onMenuRequested: (x, y) => {
            list.currentIndex = index
            list.menuRequested(model.roomId, this, x, y)
        }
        onClicked: {
            list.currentIndex = index
            list.roomActivated(model.roomId)
        }
    }
}
