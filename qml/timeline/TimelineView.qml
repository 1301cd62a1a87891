// The conversation: rows of the open room's feed, oldest at the top. Only the rows in view (and a
// small buffer) are created, and the model builds a row's content only when it is created.
// Reaching the top loads an older page; new messages keep the view at the end when it was there.
// Every row is a named list item: Up/Down move between rows, the Menu key (or Shift+F10) opens
// the message menu of a bubble, Escape hands the focus back to the composer.
import QtQuick
import Halvion 1.0
import kit

Item {
    id: view
    property RoomTimeline feed
    readonly property alias list: list
    signal reactionToggled(string eventId, string key)
    signal reactionsViewRequested(string eventId, string key)
    signal threadRequested(string rootId)
    signal pollVoted(string eventId, string answerId)
    // A bubble's menu: its row content and the pointer (or a point near the row's corner) in the
    // coordinates of `origin`, the row.
    signal contextMenuRequested(var content, real x, real y, Item origin)
    signal composerFocusRequested()
    signal retryRequested(string txnId)
    signal discardRequested(string txnId)
    // The card of an in-room verification request was opened: its other user and flow.
    signal verificationRequestOpened(string userId, string flowId)
    // A sender's name or picture was clicked.
    signal senderClicked(string userId)

    // Moves the keyboard focus `step` rows and keeps that row in view.
    function moveFocus(step) {
        if (list.count === 0) return
        var i = Math.max(0, Math.min(list.count - 1, list.currentIndex + step))
        list.currentIndex = i
        list.keyboardFocus = true
        list.positionViewAtIndex(i, ListView.Contain)
        list.stickToEnd = list.atYEnd
    }
    // The newest row in view: where the focus starts when it enters the list.
    function lastVisibleIndex() {
        for (var y = list.contentY + list.height - 4; y > list.contentY; y -= 8) {
            var i = list.indexAt(list.width / 2, y)
            if (i >= 0) return i
        }
        return list.count - 1
    }

    ListView {
        id: list
        objectName: "timelineList"
        anchors.fill: parent
        model: view.feed ? view.feed.model : null
        clip: true
        spacing: 2
        reuseItems: false
        boundsBehavior: Flickable.StopAtBounds
        cacheBuffer: 400
        // Follows the newest row until the user scrolls away from the end, and again once they
        // scroll back to it, open another room or send.
        property bool stickToEnd: true
        onAtYEndChanged: if (moving || flicking) stickToEnd = atYEnd
        onMovementEnded: stickToEnd = atYEnd
        onContentYChanged: {
            if (view.feed && count > 0 && contentY - originY < 200 && (moving || flicking) && !view.feed.loadingHistory && !view.feed.reachedStart)
                view.feed.loadOlder()
        }
        // Rows are laid out after the model changed and grow while their content settles, and a
        // derivation may replace every row without changing the count; so the end is taken
        // again after each of these, not only when the count changes.
        onCountChanged: followEnd()
        onContentHeightChanged: followEnd()
        onHeightChanged: followEnd()
        onVisibleChanged: followEnd()
        function followEnd() {
            if (stickToEnd)
                Qt.callLater(list.settleAtEnd)
        }
        function settleAtEnd() {
            if (stickToEnd && count > 0 && !moving && !atYEnd)
                positionViewAtEnd()
        }
        Connections {
            target: list.model
            function onModelReset() { list.followEnd() }
            function onRowsInserted() { list.followEnd() }
            function onRowsRemoved() { list.followEnd() }
        }
        header: Item {
            id: historyHeader
            width: list.width
            height: view.feed && view.feed.loadingHistory ? 40 : Theme.space2
            // Only while the top of the list is in view: a spinner scrolled out of sight still
            // steps the shared clock, and every step redraws the whole window (a room waiting
            // for a history page from an unreachable server cost a tenth of a core).
            Spinner {
                objectName: "historySpinner"
                anchors.centerIn: parent
                visible: !!view.feed && view.feed.loadingHistory && historyHeader.y + historyHeader.height > list.contentY
            }
        }
        footer: Item { width: list.width; height: Theme.space2 }
        keyNavigationEnabled: false
        activeFocusOnTab: true
        // The focus frame shows for keyboard focus only, not after a right click.
        property bool keyboardFocus: false
        property bool pointerFocus: false
        // currentIndex was set by the user in this room (else it is the model's default).
        property bool chosen: false

        Accessible.role: Accessible.List
        Accessible.name: I18n.t("message.messages")
        onActiveFocusChanged: {
            if (!activeFocus) return
            keyboardFocus = !pointerFocus
            pointerFocus = false
            if (count === 0) return
            // The focus comes back to the row the user was on while it is in view, else it
            // starts on the newest row in view.
            var item = currentIndex >= 0 ? itemAtIndex(currentIndex) : null
            if (!chosen || !item || item.y + item.height < contentY || item.y > contentY + height)
                currentIndex = view.lastVisibleIndex()
            chosen = true
        }
        Keys.onUpPressed: view.moveFocus(-1)
        Keys.onDownPressed: view.moveFocus(1)

        delegate: Item {
            id: row
            required property int index
            required property string eventId
            required property string kind
            required property bool showTail
            required property string dayLabel
            required property bool isOwn
            required property string sender
            required property bool highlighted
            required property rowContent content
            width: list.width
            height: rowColumn.height
            objectName: "timelineRow"
            focus: ListView.isCurrentItem
            Accessible.role: Accessible.ListItem
            Accessible.name: row.content ? (row.content.a11yName || "") : ""
            Accessible.focusable: true
            Accessible.focused: activeFocus
            // Sent messages have actions, and so has a failed one (retry, delete).
            readonly property bool acts: row.kind === "bubble" && (row.content.actionable || row.content.delivery === "failed")
            function openMenu(x, y) {
                if (row.acts) view.contextMenuRequested(row.content, x, y, row)
            }
            Keys.onPressed: (event) => {
                if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
                    list.keyboardFocus = true
                    row.openMenu(Theme.space8, Math.min(row.height, Theme.space8))
                    event.accepted = true
                } else if (event.key === Qt.Key_Escape) {
                    view.composerFocusRequested()
                    event.accepted = true
                }
            }

            Column {
            id: rowColumn
            width: parent.width
            Item {
                visible: row.dayLabel.length > 0
                width: parent.width
                height: visible ? 36 : 0
                Rectangle { anchors.verticalCenter: parent.verticalCenter; x: Theme.space4; width: parent.width - 2 * Theme.space4; height: 1; color: Theme.border }
                Rectangle {
                    anchors.centerIn: parent
                    width: dayText.implicitWidth + 2 * Theme.space3
                    height: 22
                    radius: 11
                    color: Theme.bgSurface
                    border.color: Theme.border
                    Text { id: dayText; anchors.centerIn: parent; text: row.dayLabel; color: Theme.textSecondary; font.family: Theme.fontFamily; font.pixelSize: Theme.fontCaption; font.weight: Theme.weightMedium }
                }
            }
            Loader {
                width: parent.width
                sourceComponent: row.kind === "system" ? systemC : row.kind === "call" ? callC
                               : row.kind === "verification" ? verificationC : bubbleC
                Component {
                    id: bubbleC
                    MessageBubble {
                        width: row.width
                        content: row.content
                        isOwn: row.isOwn
                        showTail: row.showTail
                        sender: row.sender
                        highlighted: row.highlighted
                        focused: row.activeFocus
                        onReactionToggled: (key) => view.reactionToggled(row.eventId, key)
                        onReactionsViewRequested: (key) => view.reactionsViewRequested(row.eventId, key)
                        onThreadRequested: view.threadRequested(row.eventId)
                        onPollVoted: (answerId) => view.pollVoted(row.eventId, answerId)
                        onReplyClicked: (id) => view.feed.jumpToEvent(id)
                        onSenderClicked: (userId) => view.senderClicked(userId)
                        onFocusReleased: row.forceActiveFocus(Qt.TabFocusReason)
                        onRetryRequested: view.retryRequested(row.content.txnId || "")
                        onDiscardRequested: view.discardRequested(row.content.txnId || "")
                        onContextMenuRequested: (x, y) => {
                            var p = mapToItem(row, x, y)
                            list.pointerFocus = true
                            list.keyboardFocus = false
                            row.forceActiveFocus(Qt.MouseFocusReason)
                            list.currentIndex = row.index
                            list.chosen = true
                            row.openMenu(p.x, p.y)
                        }
                    }
                }
                Component { id: systemC; SystemRow { width: row.width; content: row.content } }
                Component { id: callC; CallRow { width: row.width; content: row.content } }
                Component {
                    id: verificationC
                    VerificationRequestRow {
                        width: row.width
                        content: row.content
                        onOpenRequested: view.verificationRequestOpened(row.content.senderId, row.content.eventId)
                    }
                }
            }
            }
            // Keyboard focus: an accent frame inside the row (rows touch, the list clips).
            Rectangle {
                anchors.fill: parent
                anchors.margins: 1
                visible: row.activeFocus && list.keyboardFocus
                color: "transparent"
                radius: Theme.radiusInput
                border.width: Theme.focusRingWidth
                border.color: Theme.accent
                Accessible.ignored: true
            }
        }
    }

    // A room opens at its newest message, whatever the previous room was scrolled to.
    function followEnd() {
        list.stickToEnd = true
        list.followEnd()
    }
    // Another list in the same view (a room, a search): the motion of the one before (a flick
    // from the wheel still running) ends first, so it neither carries the new list away from
    // its end nor, when it stops, takes it for the user scrolling away.
    function startOver() {
        list.cancelFlick()
        view.followEnd()
    }

    Connections {
        target: view.feed
        function onRoomIdChanged() {
            list.chosen = false
            view.startOver()
        }
        // A new search (or its end) is a new list: it starts at the newest message.
        function onSearchQueryChanged() {
            view.startOver()
        }
        function onScrollToRow(row) {
            list.stickToEnd = false
            list.positionViewAtIndex(row, ListView.Center)
        }
    }
}
