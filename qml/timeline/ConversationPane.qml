// The conversation of the selected room inside the chat view: the feed of that room and its list.
// Receipts follow the user's setting on who may see them.
import QtQuick
import Halvion 1.0
import "../kit"

Item {
    id: pane
    property QtObject client: null
    property string roomId: ""
    readonly property alias feed: feed
    RoomTimeline {
        id: feed
        client: pane.client
        roomId: pane.roomId
        showReadReceipts: SettingsStore.showReadReceipts
    }
    TimelineView {
        anchors.fill: parent
        feed: feed
    }
}
