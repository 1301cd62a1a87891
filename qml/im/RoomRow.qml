// One row of a room list: avatar (with the peer's presence for direct chats), name with the
// user's role in a group and the muted mark, time with the pin mark, the preview line with its
// media icon (or the clock of a direct chat the peer has not joined yet) and the unread badge.
// A right click, the Menu key or Shift+F10 asks for the room's context menu.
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
    property bool isDirect: false
    property bool isPinned: false
    property bool isMuted: false
    // Groups: "admin", "moderator" or "member"; direct chats: the peer's presence.
    property string role
    property string presence
    property string previewType
    property bool pendingInvite: false
    // The context menu is wanted at this point of the row (the keyboard passes -1, -1).
    signal menuRequested(real x, real y)

    readonly property string roleText: role === "admin" ? I18n.t("groups.role_admin")
        : role === "moderator" ? I18n.t("groups.role_moderator")
        : role === "member" ? I18n.t("groups.role_member") : ""
    readonly property string mediaIcon: ({
        image: "image", video: "video", audio: "music", voice: "mic", file: "file",
        sticker: "sticker", location: "map-pin", poll: "chart-bar", call: "phone"
    })[previewType] || ""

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
    Accessible.description: [isPinned ? I18n.t("chat.pinned") : "", isMuted ? I18n.t("chat.muted") : "",
                             roleText].filter((t) => t.length > 0).join(", ")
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
            Rectangle {
                // The peer's presence; unknown shows as offline.
                objectName: "presenceDot"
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
                Text {
                    Layout.fillWidth: true
                    text: row.shownName
                    elide: Text.ElideRight
                    color: Theme.textPrimary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    font.weight: Theme.weightSemibold
                }
                Rectangle {
                    objectName: "roleBadge"
                    visible: !row.isDirect && row.roleText.length > 0
                    implicitWidth: roleLabel.implicitWidth + 2 * Theme.space1 + 2
                    implicitHeight: roleLabel.implicitHeight + 2
                    radius: Theme.radiusInput
                    color: row.role === "member" ? Theme.bgHover : Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.16)
                    Text {
                        id: roleLabel
                        anchors.centerIn: parent
                        text: row.roleText
                        color: row.role === "member" ? Theme.textMuted : Theme.accent
                        font.family: Theme.fontFamily
                        font.pixelSize: 11
                        font.weight: Theme.weightMedium
                    }
                }
                Text {
                    objectName: "mutedMark"
                    visible: row.isMuted
                    text: "\u25CF"
                    color: Theme.textMuted
                    font.pixelSize: 8
                    Accessible.role: Accessible.StaticText
                    Accessible.name: I18n.t("chat.muted")
                }
                Text {
                    objectName: "roomRowTime"
                    visible: row.timeText.length > 0
                    text: row.timeText
                    color: row.shownUnread > 0 ? Theme.accent : Theme.textMuted
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontCaption
                }
                Icon {
                    objectName: "pinMark"
                    visible: row.isPinned
                    name: "pin"
                    size: 14
                    color: Theme.textMuted
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.space1
                Icon {
                    objectName: "pendingClock"
                    visible: row.isDirect && row.pendingInvite
                    name: "clock"
                    size: 14
                    color: Theme.textMuted
                }
                Icon {
                    objectName: "mediaIcon"
                    visible: row.typingText.length === 0 && row.mediaIcon.length > 0
                    name: row.mediaIcon
                    size: 14
                    color: Theme.textMuted
                }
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
