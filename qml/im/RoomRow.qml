// One row of a room list: avatar, name, time, preview line and unread badge.
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import kit
import Halvion 1.0

T.ItemDelegate {
    id: row
    property string roomId
    property string roomName
    property string avatarUrl
    property string preview
    // Members typing now: the preview line says so instead of the last message.
    property var typingNames: []
    property string timeText
    property int unreadCount: 0
    property int highlightCount: 0
    property bool selected: false
    property bool current: false

    readonly property string typingText: {
        const n = typingNames ? typingNames.length : 0
        if (n === 0) return ""
        if (n === 1) return I18n.t("chat.typing_single", { name: typingNames[0] })
        if (n === 2) return I18n.t("chat.typing_pair", { first: typingNames[0], second: typingNames[1] })
        return I18n.t("chat.typing_multiple", { name: typingNames[0], others: n - 1 })
    }
    readonly property string shownName: roomName.length > 0 ? roomName : I18n.t("room_settings.unnamed")
    // The open room's counts read as zero: the user is reading it.
    readonly property int shownUnread: selected ? 0 : unreadCount

    implicitHeight: 64
    // Content stays clear of the keyboard ring drawn inside the row's edge.
    leftPadding: Theme.space2
    rightPadding: Theme.space3
    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    Accessible.role: Accessible.ListItem
    Accessible.name: shownUnread > 0 ? shownName + ", " + shownUnread : shownName
    Accessible.selected: selected

    background: Rectangle {
        color: row.selected ? Theme.bgSelected : (row.hovered || row.current) ? Theme.bgHover : "transparent"
        Behavior on color { ColorAnimation { duration: Theme.motionFast; easing.type: Easing.OutCubic } }
        Rectangle {
            // Keyboard position in the list.
            visible: row.current && row.ListView.view && row.ListView.view.activeFocus
            anchors.fill: parent
            anchors.margins: 1
            color: "transparent"
            border.width: Theme.focusRingWidth
            border.color: Theme.accent
            radius: Theme.radiusInput
        }
    }

    contentItem: RowLayout {
        spacing: Theme.space3
        Avatar {
            size: 40
            name: row.shownName
            seed: row.roomId
            source: row.avatarUrl
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            RowLayout {
                Layout.fillWidth: true
                Text {
                    Layout.fillWidth: true
                    text: row.shownName
                    elide: Text.ElideRight
                    color: Theme.textPrimary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    font.weight: Theme.weightSemibold
                }
                Text {
                    objectName: "roomRowTime"
                    visible: row.timeText.length > 0
                    text: row.timeText
                    color: row.shownUnread > 0 ? Theme.accent : Theme.textMuted
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontCaption
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Text {
                    objectName: "roomRowPreview"
                    Layout.fillWidth: true
                    text: row.typingText.length > 0 ? row.typingText
                        : row.preview.length === 0 ? I18n.t("chats.no_messages")
                        : row.preview.length > 50 ? row.preview.slice(0, 50) + "..." : row.preview
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    textFormat: Text.PlainText
                    color: row.typingText.length > 0 ? Theme.accent : Theme.textSecondary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSecondary
                }
                Badge {
                    count: row.shownUnread
                    // Red for mentions, the accent otherwise.
                    color: row.highlightCount > 0 ? Theme.badge : Theme.accent
                }
            }
        }
    }
}
