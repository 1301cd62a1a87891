// The conversation: rows of the open room's feed, oldest at the top. Only the rows in view (and a
// small buffer) are created, and the model builds a row's content only when it is created.
// Reaching the top loads an older page; new messages keep the view at the end when it was there.
import QtQuick
import Halvion 1.0
import "../kit"

Item {
    id: view
    property RoomTimeline feed
    readonly property alias list: list
    signal reactionToggled(string eventId, string key)

    ListView {
        id: list
        objectName: "timelineList"
        anchors.fill: parent
        anchors.bottomMargin: typing.height
        model: view.feed ? view.feed.model : null
        clip: true
        spacing: 2
        reuseItems: false
        boundsBehavior: Flickable.StopAtBounds
        cacheBuffer: 400
        property bool stickToEnd: true
        onAtYEndChanged: if (moving || flicking) stickToEnd = atYEnd
        onMovementEnded: stickToEnd = atYEnd
        onContentYChanged: {
            if (view.feed && count > 0 && contentY - originY < 200 && (moving || flicking) && !view.feed.loadingHistory && !view.feed.reachedStart)
                view.feed.loadOlder()
        }
        onCountChanged: if (stickToEnd) Qt.callLater(list.positionViewAtEnd)
        header: Item {
            width: list.width
            height: view.feed && view.feed.loadingHistory ? 40 : Theme.space2
            Spinner { anchors.centerIn: parent; visible: view.feed && view.feed.loadingHistory }
        }
        footer: Item { width: list.width; height: Theme.space2 }

        delegate: Column {
            id: row
            required property int index
            required property string eventId
            required property string kind
            required property bool showTail
            required property string dayLabel
            required property bool isOwn
            required property string sender
            required property bool highlighted
            required property var content
            width: list.width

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
                sourceComponent: row.kind === "system" ? systemC : row.kind === "call" ? callC : bubbleC
                Component {
                    id: bubbleC
                    MessageBubble {
                        width: row.width
                        content: row.content
                        isOwn: row.isOwn
                        showTail: row.showTail
                        sender: row.sender
                        highlighted: row.highlighted
                        onReactionToggled: (key) => view.reactionToggled(row.eventId, key)
                        onReplyClicked: (id) => view.feed.jumpToEvent(id)
                    }
                }
                Component { id: systemC; SystemRow { width: row.width; content: row.content } }
                Component { id: callC; CallRow { width: row.width; content: row.content } }
            }
        }
    }

    Connections {
        target: view.feed
        function onScrollToRow(row) {
            list.stickToEnd = false
            list.positionViewAtIndex(row, ListView.Center)
        }
    }

    TypingIndicator {
        id: typing
        anchors.left: parent.left
        anchors.leftMargin: Theme.space4
        anchors.bottom: parent.bottom
        text: view.feed ? view.feed.typingText : ""
    }
}
