// Developer preview of a conversation (--timeline-preview FILE): the chat header and the
// timeline of a room from a sync answer saved from a real homeserver. Not reachable from the product.
import QtQuick
import QtQuick.Window
import Halvion 1.0
import kit
import im

Window {
    id: window
    property string startThemeId
    property string dumpFile
    title: "Halvion - conversation preview (developer)"
    width: 900
    height: 860
    visible: true
    color: Theme.bgApp
    Component.onCompleted: if (startThemeId.length > 0) Theme.themeId = startThemeId

    TimelinePreviewSource { id: source; file: window.dumpFile }
    RoomTimeline {
        id: feed
        client: source.client
        roomId: source.roomId
    }
    // The header reads the room as a list row.
    StaticRoomListModel { id: previewRow; rows: [{ roomId: source.roomId, name: source.roomName }] }
    ChatView {
        anchors.fill: parent
        room: previewRow.findRoom(source.roomId)
        TimelineView { anchors.fill: parent; feed: feed }
    }
    Text {
        visible: source.error.length > 0
        anchors.centerIn: parent
        text: source.error
        color: Theme.critical
    }
}
