// One room of the public directory: avatar, name, the user's role when joined, member count
// and alias.
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import kit
import Halvion 1.0

T.ItemDelegate {
    id: row
    property string roomId
    property string roomName
    property string alias
    property string avatarUrl
    property int memberCount: 0
    property string role      // "admin", "moderator", "member", or "" when not joined
    property bool current: false

    readonly property string shownName: roomName.length > 0 ? roomName : I18n.t("room_settings.unnamed")
    readonly property string roleText: role === "admin" ? I18n.t("groups.role_admin")
        : role === "moderator" ? I18n.t("groups.role_moderator")
        : role === "member" ? I18n.t("groups.role_member") : ""

    implicitHeight: 60
    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    Accessible.role: Accessible.ListItem
    Accessible.name: shownName

    background: Rectangle {
        radius: Theme.radiusInput
        color: (row.hovered || row.current) ? Theme.bgHover : "transparent"
        border.width: row.current ? Theme.focusRingWidth : 0
        border.color: Theme.accent
    }
    contentItem: RowLayout {
        spacing: Theme.space3
        Avatar {
            Layout.leftMargin: Theme.space1
            size: 40
            square: true
            name: row.shownName
            seed: row.roomId
            source: row.avatarUrl
            directFallback: true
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
                    visible: row.roleText.length > 0
                    text: row.roleText
                    color: Theme.accent
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontCaption
                    font.weight: Theme.weightSemibold
                }
            }
            Text {
                Layout.fillWidth: true
                text: I18n.t("room.member_count", { count: row.memberCount }) + (row.alias.length > 0 ? " · " + row.alias : "")
                elide: Text.ElideRight
                color: Theme.textSecondary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSecondary
            }
        }
    }
}
