// The conversation of the selected room inside the chat view: the feed of that room and its list,
// the pinned bar, the message menu with its actions and dialogs, the decryption note, the one
// inline form above the composer (poll, jump to date) and the composer. Receipts follow the
// user's setting on who may see them.
import QtQuick
import Halvion 1.0
import kit
import composer
import security
import emoji

Item {
    id: pane
    property MatrixClient client: null
    property string roomId: ""
    readonly property alias feed: feed
    readonly property alias composer: composerState
    // This device holds the key-backup key (the banner then offers no recovery key).
    property bool keyBackupPresent: recoveryKeyModal.keyBackupPresent
    readonly property bool recoveryFormOpen: inlineForm === "recovery-key"
    // The inline form above the composer: "", "poll", "emotions", "jump-to-date" or
    // "recovery-key" (one at a time; its trigger toggles it, Escape closes it). A provider's
    // compact panel counts as one too ("provider:" + app ID + "/" + panel ID), drawn above the
    // timeline instead, so opening either closes the other.
    property string inlineForm: ""
    readonly property string providerPanel: inlineForm.indexOf("provider:") === 0 ? inlineForm.slice(9) : ""
    // The menu offers "Reply in thread", which opens the threads view on that thread.
    property bool threadsAvailable: true
    // The threads view replaces the message list and the composer while open; "" shows its list.
    property bool threadsOpen: false
    property string threadId: ""
    function toggleThreads() {
        threadsOpen = !threadsOpen
        threadId = ""
    }
    readonly property alias actions: actionsState
    readonly property alias messageMenu: messageMenu
    signal recoveryKeyRequested()
    // The devices page (the composer's device mark); the host opens it.
    signal deviceListRequested()
    // This device is verified (the composer's device mark of direct chats).
    property bool deviceVerified: false
    // The card of an in-room verification request was opened.
    signal verificationRequestOpened(string userId, string flowId)
    // A sender's name or picture in the timeline was clicked: the host shows their card.
    signal senderClicked(string userId)
    // The form `name` closed (Escape, its close button, done): its trigger takes the focus back.
    signal inlineFormClosed(string name)
    // Opens the threads view on this root.
    signal threadRequested(string rootId)
    onThreadRequested: (rootId) => { threadId = rootId; threadsOpen = true }
    // Closed, the threads view hands the focus back to the room's composer.
    onThreadsOpenChanged: if (!threadsOpen) Qt.callLater(composerView.focusField)
    onRoomIdChanged: {
        inlineForm = ""
        threadsOpen = false
        threadId = ""
    }
    function toggleInlineForm(name) {
        if (inlineForm === name) closeInlineForm()
        else inlineForm = name
    }
    function closeInlineForm() {
        const was = inlineForm
        inlineForm = ""
        if (was === "poll" || was === "emotions") composerView.focusField()
        if (was.length > 0) inlineFormClosed(was)
    }
    onRecoveryKeyRequested: toggleInlineForm("recovery-key")
    RoomTimeline {
        id: feed
        client: pane.client
        roomId: pane.roomId
        showReadReceipts: SettingsStore.showReadReceipts
    }
    MessageActions {
        id: actionsState
        client: pane.client
        roomId: pane.roomId
        onDeleteFailed: feed.refresh()
    }
    PinnedMessagesBar {
        id: pinnedBar
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        actions: actionsState
        onJumpRequested: (id) => feed.jumpToEvent(id)
        function refresh() { pins = actionsState.pinnedMessages() }
        Connections {
            target: actionsState
            function onPinsChanged() { pinnedBar.refresh() }
        }
        Connections {
            target: feed
            function onMessagesChanged() { if (actionsState.pinnedEventIds.length > 0) pinnedBar.refresh() }
        }
        Component.onCompleted: refresh()
    }
    // The open compact provider panel (the app's inline view, from the apps module).
    Loader {
        id: compactPanel
        objectName: "providerCompactSlot"
        anchors.top: pinnedBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        height: active ? 220 : 0
        active: pane.providerPanel.length > 0 && !pane.threadsOpen
        source: active ? "../apps/ProviderCompactPanel.qml" : ""
        onLoaded: {
            item.client = Qt.binding(() => pane.client)
            item.roomId = Qt.binding(() => pane.roomId)
            item.appId = Qt.binding(() => pane.providerPanel.split("/")[0])
            item.panelId = Qt.binding(() => pane.providerPanel.slice(pane.providerPanel.indexOf("/") + 1))
            item.closeRequested.connect(() => { if (pane.providerPanel.length > 0) pane.closeInlineForm() })
        }
    }
    TimelineView {
        id: timelineView
        // Covered by the threads view while it is open: out of the focus chain and the
        // accessibility tree too.
        visible: !pane.threadsOpen
        anchors.top: compactPanel.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: banner.visible ? banner.top : formSlot.top
        anchors.bottomMargin: banner.visible ? Theme.space2 : 0
        feed: feed
        onReactionToggled: (eventId, key) => feed.sendReaction(eventId, key)
        onReactionsViewRequested: (eventId, key) => reactionViewer.openFor(feed.reactionDetails(eventId), key, timelineView.list)
        onPollVoted: (eventId, answerId) => feed.sendPollVote(eventId, answerId)
        onThreadRequested: (rootId) => pane.threadRequested(rootId)
        onComposerFocusRequested: composerView.focusField()
        onVerificationRequestOpened: (userId, flowId) => pane.verificationRequestOpened(userId, flowId)
        onSenderClicked: (userId) => pane.senderClicked(userId)
        onContextMenuRequested: (content, x, y, origin) => pane.openMessageMenu(content, origin, x, y)
        onRetryRequested: (txnId) => composerState.retryFailed(txnId)
        onDiscardRequested: (txnId) => composerState.discardFailed(txnId)
    }

    // The content of the bubble the menu is open for.
    property var menuContent: ({})
    function openMessageMenu(content, origin, x, y) {
        menuContent = content
        messageMenu.threadsAvailable = pane.threadsAvailable
        messageMenu.openFor(content, origin, x, y, {
            canPin: actionsState.canPin,
            pinned: actionsState.isEventPinned(content.eventId),
            canDelete: content.delivery === "failed" || actionsState.canRedactMessage(content.eventId),
            canEndPoll: !!content.isPoll && !(content.poll && content.poll.ended) && actionsState.canEndPoll(content.eventId)
        })
    }
    function topAnswerOf(poll) {
        var best = null
        var answers = poll ? poll.answers || [] : []
        for (var i = 0; i < answers.length; ++i)
            if (answers[i].count > 0 && (!best || answers[i].count > best.count)) best = answers[i]
        return best ? best.text : ""
    }
    MessageContextMenu {
        id: messageMenu
        onEmotionChosen: (key) => feed.sendReaction(eventId, key)
        onMoreEmojiChosen: {
            reactionBoard.eventId = eventId
            reactionBoard.openAt(returnFocusTo)
            returnFocusTo = null
        }
        onReplyChosen: {
            returnFocusTo = null
            if (composerState.replyToEvent(eventId)) composerView.focusField()
        }
        onReplyInThreadChosen: (rootId) => pane.threadRequested(rootId)
        onPinChosen: actionsState.togglePin(eventId)
        onCopyChosen: actionsState.copyText(messageText)
        onCopyLinkChosen: actionsState.copyLink(eventId)
        onForwardChosen: forwardDialog.openFor(eventId, returnFocusTo)
        onEditChosen: {
            returnFocusTo = null
            composerState.startEdit(eventId)
        }
        onEndPollChosen: actionsState.endPoll(eventId, pane.topAnswerOf(pane.menuContent.poll))
        onDeleteChosen: {
            if (failed) composerState.discardFailed(txnId)
            else actionsState.handleDeleteMessage(eventId)
        }
        onRetryChosen: composerState.retryFailed(txnId)
    }
    ReactionViewerModal { id: reactionViewer }
    // Reacting with any emoji: the board of the room's packs, typed text allowed as a reaction.
    EmojiBoard {
        id: reactionBoard
        property string eventId
        client: pane.client
        packRooms: [pane.roomId]
        allowTextReaction: true
        onEmojiChosen: (text, shortcode) => feed.sendReaction(eventId, text)
        onCustomEmojiChosen: (mxc, shortcode) => feed.sendReaction(eventId, mxc)
    }
    ForwardMessageModal { id: forwardDialog; actions: actionsState }
    DecryptionBanner {
        id: banner
        anchors.bottom: formSlot.top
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
        // What the user sends is shown, also when they had scrolled up; so is a message that
        // failed, with its Retry.
        onSendingChanged: if (isSending) timelineView.followEnd()
        onSendFailed: timelineView.followEnd()
    }
    // The inline form slot above the composer.
    FocusScope {
        id: formSlot
        objectName: "inlineFormSlot"
        visible: !pane.threadsOpen
        anchors.bottom: composerView.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: Theme.space4
        anchors.rightMargin: Theme.space4
        height: pollLoader.active ? pollLoader.implicitHeight + Theme.space2
              : emotionsLoader.item ? emotionsLoader.item.implicitHeight + Theme.space2
              : jumpLoader.item ? jumpLoader.item.implicitHeight + Theme.space2
              : recoveryLoader.item ? recoveryLoader.item.implicitHeight + Theme.space2 : 0
        Keys.onEscapePressed: pane.closeInlineForm()
        Loader {
            id: jumpLoader
            width: parent.width
            active: pane.inlineForm === "jump-to-date"
            sourceComponent: JumpToDateForm {
                feed: pane.feed
                onClosed: pane.closeInlineForm()
            }
            onLoaded: {
                formSlot.forceActiveFocus()
                item.focusFirst()
            }
        }
        Loader {
            id: recoveryLoader
            width: parent.width
            active: pane.inlineForm === "recovery-key"
            sourceComponent: RecoveryKeyForm {
                client: pane.client
                onClosed: pane.closeInlineForm()
                onVerified: {
                    recoveryKeyModal.refreshKeyBackupPresent()
                    feed.refresh()
                }
                onNewKeyRequested: {
                    pane.closeInlineForm()
                    recoveryKeyModal.showReset()
                }
            }
            onLoaded: {
                formSlot.forceActiveFocus()
                item.focusFirst()
            }
        }
        Loader {
            id: emotionsLoader
            width: parent.width
            active: pane.inlineForm === "emotions"
            sourceComponent: EmotionForm {
                onShortcodeChosen: (shortcode) => composerView.insertAtCaret(shortcode)
                onClosed: pane.closeInlineForm()
            }
            onLoaded: {
                formSlot.forceActiveFocus()
                item.focusFirst()
            }
        }
        Loader {
            id: pollLoader
            width: parent.width
            active: pane.inlineForm === "poll"
            sourceComponent: PollForm {
                actions: actionsState
                onClosed: {
                    pane.inlineForm = ""
                    composerView.focusField()
                }
                Component.onCompleted: focusQuestion()
            }
        }
    }
    MessageInput {
        id: composerView
        visible: !pane.threadsOpen
        anchors.bottom: parent.bottom
        width: parent.width
        sender: composerState
        decryptionProblems: feed.hasDecryptionErrors
        pollFormOpen: pane.inlineForm === "poll"
        emotionsFormOpen: pane.inlineForm === "emotions"
        onEmotionsRequested: pane.toggleInlineForm("emotions")
        onRecoveryKeyRequested: pane.recoveryKeyRequested()
        deviceVerified: pane.deviceVerified
        onDeviceListRequested: pane.deviceListRequested()
        onPollRequested: pane.inlineForm = pane.inlineForm === "poll" ? "" : "poll"
    }
    Loader {
        anchors.fill: parent
        z: 5
        active: pane.threadsOpen
        sourceComponent: ThreadsView {
            client: pane.client
            roomId: pane.roomId
            threadId: pane.threadId
            onThreadIdChanged: pane.threadId = threadId
            onCloseRequested: pane.threadsOpen = false
        }
        onLoaded: item.forceActiveFocus()
    }
    RecoveryKeyModal {
        id: recoveryKeyModal
        client: pane.client
        // The restored keys decrypt the feed's events; the ones still locked are retried.
        onVerified: feed.refresh()
    }
}
