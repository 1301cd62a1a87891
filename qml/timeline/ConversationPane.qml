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
    // This device holds the key-backup key (the banner then offers no recovery key).
    property bool keyBackupPresent: false
    property bool recoveryFormOpen: false
    signal recoveryKeyRequested()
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
        anchors.bottom: banner.visible ? banner.top : composerView.top
        anchors.bottomMargin: banner.visible ? Theme.space2 : 0
        feed: feed
        onReactionToggled: (eventId, key) => feed.sendReaction(eventId, key)
    }
    DecryptionBanner {
        id: banner
        anchors.bottom: composerView.top
        anchors.bottomMargin: Theme.space2
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: Theme.space4
        anchors.rightMargin: Theme.space4
        active: feed.hasDecryptionErrors
        roomId: pane.roomId
        keyBackupPresent: pane.keyBackupPresent
        recoveryFormOpen: pane.recoveryFormOpen
        onRecoveryKeyRequested: pane.recoveryKeyRequested()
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
        onRecoveryKeyRequested: pane.recoveryKeyRequested()
    }
}
