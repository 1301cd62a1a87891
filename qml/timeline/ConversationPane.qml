// The conversation of the selected room inside the chat view: the feed of that room and its list.
// Receipts follow the user's setting on who may see them.
import QtQuick
import Halvion 1.0
import "../kit"
import "../composer"

Item {
    id: pane
    property QtObject client: null
    property string roomId: ""
    readonly property alias feed: feed
    readonly property alias composer: composerState
    RoomTimeline {
        id: feed
        client: pane.client
        roomId: pane.roomId
        showReadReceipts: SettingsStore.showReadReceipts
    }
    TimelineView {
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: composerView.top
        feed: feed
    }
    MessageSender {
        id: composerState
        client: pane.client
        roomId: pane.roomId
        typingEnabled: SettingsStore.showTypingIndicator
    }
    MessageInput {
        id: composerView
        anchors.bottom: parent.bottom
        width: parent.width
        sender: composerState
        decryptionProblems: feed.hasDecryptionErrors
    }
}
