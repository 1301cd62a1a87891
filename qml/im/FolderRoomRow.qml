// A room inside a folder (54 px): avatar with the peer's presence for direct chats, name, a
// lock closed for encrypted rooms and open otherwise, the time, the preview ("No messages") and
// the unread badge. Its context-menu gesture asks for the room context menu.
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
    property string timeText
    property int unreadCount: 0
    property bool isEncrypted: false
    property bool isDirect: false
    property string presence
    property int level: 1
    property bool selected: false
    property bool current: false
    signal menuRequested(real x, real y)

    readonly property string shownName: roomName.length > 0 ? roomName : I18n.t("room_settings.unnamed")

    implicitHeight: 54
    leftPadding: level * 16 + 8
    rightPadding: Theme.space3
    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    Accessible.role: Accessible.ListItem
    Accessible.name: unreadCount > 0 && !selected ? shownName + ", " + unreadCount : shownName
    Accessible.description: isEncrypted ? I18n.t("chat.encrypted") : I18n.t("chat.not_encrypted")
    Accessible.selected: selected

    // The right button opens the menu only: taken here, it never reaches the delegate as a click.
    MouseArea {
        anchors.fill: parent
        z: 1
        acceptedButtons: Qt.RightButton
        onClicked: (mouse) => row.menuRequested(mouse.x, mouse.y)
    }

    background: Rectangle {
        color: row.selected ? Theme.bgSelected : (row.hovered || row.current) ? Theme.bgHover : "transparent"
        radius: Theme.radiusInput
        Behavior on color { ColorAnimation { duration: Theme.motionFast; easing.type: Easing.OutCubic } }
        Rectangle {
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
            Rectangle {
                visible: row.isDirect
                width: 12
                height: 12
                radius: 6
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                color: row.presence === "online" ? Theme.success
                     : row.presence === "unavailable" ? Theme.warning : Theme.textMuted
                border.width: 2
                border.color: Theme.bgSurface
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.space1
                Icon {
                    objectName: "lockMark"
                    name: row.isEncrypted ? "lock" : "lock-open"
                    size: 12
                    color: row.isEncrypted ? Theme.success : Theme.textMuted
                }
                Text {
                    Layout.fillWidth: true
                    text: row.shownName
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                    color: Theme.textPrimary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    font.weight: Theme.weightMedium
                }
                Text {
                    visible: row.timeText.length > 0
                    text: row.timeText
                    color: Theme.textMuted
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontCaption
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Text {
                    Layout.fillWidth: true
                    text: row.preview.length > 0 ? row.preview : I18n.t("chat_preview.no_messages")
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    textFormat: Text.PlainText
                    color: Theme.textSecondary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSecondary
                }
                Badge { count: row.selected ? 0 : row.unreadCount }
            }
        }
    }
}
