// One message or poll row: optional group header (avatar and name), reply quote, body (plain or
// formatted, or large emotion icons), time with the edited mark, delivery state and reaction chips.
// Right click or the hover button asks for the message menu.
import QtQuick
import QtQuick.Layouts
import Halvion 1.0
import kit
import media

Item {
    id: bubble
    property rowContent content
    property bool isOwn: false
    property bool showTail: true
    property string sender: ""
    property bool highlighted: false
    property var revealed: []
    // The row holds the keyboard focus (the menu button then shows as on hover).
    property bool focused: false
    signal reactionToggled(string key)
    signal reactionsViewRequested(string key)
    // The thread summary under a thread's root: opens the thread.
    signal threadRequested()
    signal pollVoted(string answerId)
    signal replyClicked(string eventId)
    // A failed message of the user: send it again, or take it out of the queue.
    signal retryRequested()
    // The keyboard focus was on a part of the bubble that went away (a reaction taken back).
    signal focusReleased()
    signal discardRequested()
    // Pointer position in the bubble's coordinates.
    signal contextMenuRequested(real x, real y)
    // The sender's name or picture was clicked: their profile card.
    signal senderClicked(string userId)

    readonly property bool pure: !!content.pureEmotions
    // Code blocks and tables take the full bubble width.
    readonly property bool wide: {
        var b = content.blocks || []
        for (var i = 0; i < b.length; ++i) if (b[i].kind === "code" || b[i].kind === "table") return true
        return !!content.poll
    }
    readonly property var inlinePalette: ({
        text: Theme.textPrimary, link: Theme.accent,
        codeBackground: Theme.dark ? "#2A2F38" : "#E1E4E8",
        mentionBackground: Theme.dark ? "#24406E" : "#D6E4FF",
        mentionText: Theme.dark ? "#E8EAED" : "#16181D",
        ownMentionBackground: Theme.dark ? "#6B4E16" : "#FFE7A3",
        highlightBackground: Theme.dark ? "#5A4A12" : "#FFF1B8",
        spoilerBackground: Theme.textMuted,
        emotionColor: Theme.textPrimary })

    implicitHeight: column.height + Theme.space1
    height: implicitHeight

    Rectangle {
        anchors.fill: parent
        color: Theme.accent
        opacity: bubble.highlighted ? 0.12 : 0
        Behavior on opacity { NumberAnimation { duration: Theme.motionNormal } }
    }

    Avatar {
        id: avatar
        visible: bubble.showTail
        x: Theme.space4
        y: Theme.space2
        size: 32
        name: bubble.content.senderName || ""
        seed: bubble.sender
        source: bubble.content.senderAvatar || ""
    }
    // The sender's picture, like their name, opens their profile card.
    MouseArea {
        anchors.fill: avatar
        visible: avatar.visible && bubble.sender.length > 0
        cursorShape: Qt.PointingHandCursor
        onClicked: bubble.senderClicked(bubble.sender)
        Accessible.ignored: true
    }

    Column {
        id: column
        x: 32 + Theme.space4 + Theme.space3
        y: bubble.showTail ? Theme.space2 : 0
        width: Math.min((bubble.width - x - Theme.space4), Math.max(bubble.width * 0.85 - x, 200), 36 * 16)
        spacing: Theme.space1

        Text {
            visible: bubble.showTail
            text: bubble.content.senderName || ""
            color: bubble.isOwn ? Theme.accent : Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSecondary
            font.weight: Theme.weightSemibold
            MouseArea {
                objectName: "senderButton"
                anchors.fill: parent
                enabled: bubble.sender.length > 0
                cursorShape: Qt.PointingHandCursor
                onClicked: bubble.senderClicked(bubble.sender)
                Accessible.role: Accessible.Button
                Accessible.name: bubble.content.senderName || bubble.sender
                Accessible.description: I18n.t("panels.user_profile")
                Accessible.onPressAction: bubble.senderClicked(bubble.sender)
            }
        }

        Rectangle {
            id: card
            width: bubble.wide ? column.width : Math.min(column.width, Math.max(bodyCol.implicitWidthHint, timeCol.width + 2 * Theme.space3) + 2 * Theme.space3)
            height: Math.max(bodyCol.height, timeCol.height) + 2 * Theme.space2
            radius: Theme.radiusBubble
            color: bubble.pure ? "transparent" : (bubble.isOwn ? Theme.bubbleOwn : Theme.bubbleOther)

            Column {
                id: bodyCol
                x: Theme.space3
                y: Theme.space2
                width: card.width - 2 * Theme.space3 - timeCol.width - Theme.space2
                spacing: Theme.space1
                readonly property real implicitWidthHint: Math.max(quote.visible ? quote.implicitWidth : 0,
                    bubble.content.media ? 0 : plainMeasure.implicitWidth + timeCol.width + Theme.space2, pureRow.width, 160,
                    mediaSlot.item ? mediaSlot.item.implicitWidth + timeCol.width + Theme.space2 : 0)

                // Reply quote
                Rectangle {
                    id: quote
                    visible: !!bubble.content.reply
                    width: bodyCol.width
                    implicitWidth: quoteCol.implicitWidth + Theme.space3
                    height: quoteCol.height + Theme.space2
                    radius: Theme.radiusInput
                    color: Theme.dark ? "#00000033" : "#0000000D"
                    Rectangle { width: 3; height: parent.height; radius: 1; color: Theme.accent }
                    Column {
                        id: quoteCol
                        x: Theme.space3
                        y: Theme.space1
                        width: parent.width - x - Theme.space2
                        Text {
                            visible: text.length > 0
                            text: bubble.content.reply ? bubble.content.reply.sender : ""
                            color: Theme.accent
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontCaption
                            font.weight: Theme.weightSemibold
                        }
                        Text {
                            width: parent.width
                            text: bubble.content.reply ? bubble.content.reply.snippet : ""
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 2
                            wrapMode: Text.Wrap
                            color: Theme.textSecondary
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSecondary
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: if (bubble.content.reply) bubble.replyClicked(bubble.content.reply.eventId)
                    }
                }

                // Decryption failure
                Row {
                    visible: !!bubble.content.decryptFailed
                    spacing: Theme.space1
                    Icon { name: "circle-alert"; size: 16; color: Theme.critical; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        text: bubble.content.plainText || ""
                        color: Theme.textSecondary
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontBody
                        font.italic: true
                    }
                }
                Text {
                    visible: !!bubble.content.decryptFailed && !!bubble.content.failureReason
                    width: bodyCol.width
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: bubble.content.failureReason || ""
                    color: Theme.textMuted
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontCaption
                }

                // Emotions only: large icons, no background
                Row {
                    id: pureRow
                    visible: bubble.pure
                    spacing: Theme.space1
                    Repeater {
                        model: bubble.content.pureEmotions || []
                        delegate: Image {
                            required property var modelData
                            source: "image://icon/emotion-" + modelData + "?color=" + encodeURIComponent(Theme.textPrimary)
                            sourceSize.width: 32
                            sourceSize.height: 32
                            width: 32
                            height: 32
                            Accessible.name: modelData
                        }
                    }
                }

                // Body
                Text { id: plainMeasure; visible: false; text: bubble.content.plainText || ""; font.pixelSize: Theme.fontBody; font.family: Theme.fontFamily }
                BlockList {
                    // Media messages show their tile; the body is only the file name.
                    visible: !!bubble.content.blocks && !bubble.content.media
                    width: bodyCol.width
                    blocks: bubble.content.blocks || []
                    palette: bubble.inlinePalette
                    revealed: bubble.revealed
                    onSpoilerToggled: (id) => {
                        var r = bubble.revealed.slice()
                        var i = r.indexOf(id)
                        if (i >= 0) r.splice(i, 1); else r.push(id)
                        bubble.revealed = r
                    }
                }

                // Poll
                Loader {
                    active: !!bubble.content.poll
                    visible: active
                    width: bodyCol.width
                    sourceComponent: PollContent {
                        poll: bubble.content.poll
                        onVote: (answerId) => bubble.pollVoted(answerId)
                    }
                }
                // Media tiles: images, videos, audio and files of the message.
                Loader {
                    id: mediaSlot
                    objectName: "mediaSlot"
                    active: !!bubble.content.media
                    visible: active
                    sourceComponent: MediaTile {
                        content: bubble.content.media
                        senderName: bubble.content.senderName || ""
                        timestamp: bubble.content.timestampMs || 0
                    }
                }
            }

            Column {
                id: timeCol
                anchors.right: parent.right
                anchors.rightMargin: Theme.space3
                anchors.bottom: parent.bottom
                anchors.bottomMargin: Theme.space2
                Row {
                    spacing: Theme.space1
                    anchors.right: parent.right
                    Text {
                        text: bubble.content.time || ""
                        color: Theme.textMuted
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontCaption
                    }
                    DeliveryIndicator {
                        anchors.verticalCenter: parent.verticalCenter
                        state: bubble.content.delivery || ""
                        reader: bubble.content.readBy || ""
                        tooltip: bubble.content.readByTooltip || ""
                    }
                }
                Text {
                    visible: !!bubble.content.edited
                    anchors.right: parent.right
                    text: I18n.t("message.edited")
                    color: Theme.textMuted
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontCaption
                    font.italic: true
                }
            }
        }

        // A message the server did not take: its state and what can be done with it. By
        // keyboard the row's menu offers the same (Retry, Delete): the buttons are no Tab stops,
        // so Tab and Shift+Tab still move between the list and the controls around it.
        Row {
            objectName: "failedActions"
            visible: bubble.content.delivery === "failed"
            spacing: Theme.space1
            Icon { name: "circle-alert"; size: 14; color: Theme.critical; anchors.verticalCenter: parent.verticalCenter }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: I18n.t("message.state_failed")
                color: Theme.critical
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontCaption
            }
            LinkButton {
                anchors.verticalCenter: parent.verticalCenter
                text: I18n.t("common.retry")
                focusPolicy: Qt.NoFocus
                onClicked: bubble.retryRequested()
            }
            LinkButton {
                anchors.verticalCenter: parent.verticalCenter
                text: I18n.t("message.delete")
                color: Theme.critical
                focusPolicy: Qt.NoFocus
                onClicked: bubble.discardRequested()
            }
        }

        ReactionsRow {
            visible: (bubble.content.reactions || []).length > 0
            chips: bubble.content.reactions || []
            onToggled: (key) => bubble.reactionToggled(key)
            onViewRequested: (key) => bubble.reactionsViewRequested(key)
            onFocusReleased: bubble.focusReleased()
        }
        LinkButton {
            objectName: "threadSummary"
            visible: (bubble.content.threadReplyCount || 0) > 0
            text: I18n.t("thread.reply_count", { count: bubble.content.threadReplyCount || 0 })
            onClicked: bubble.threadRequested()
        }
    }

    HoverHandler { id: hover }
    // Right click anywhere on the row; left presses go on to the content below.
    MouseArea {
        anchors.fill: parent
        z: 10
        acceptedButtons: Qt.RightButton
        onPressed: (mouse) => bubble.contextMenuRequested(mouse.x, mouse.y)
    }
    IconButton {
        id: menuButton
        objectName: "messageMenuButton"
        z: 11
        visible: hover.hovered || bubble.focused
        x: Math.min(column.x + card.width + Theme.space1, bubble.width - width - Theme.space1)
        y: column.y + (bubble.showTail ? 20 : 0) + Theme.space1
        size: 32
        iconName: "more-horizontal"
        label: I18n.t("message.message_actions")
        focusPolicy: Qt.NoFocus
        onClicked: bubble.contextMenuRequested(x, y + height)
    }
}
