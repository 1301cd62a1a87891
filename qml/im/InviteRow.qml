// An invitation in a list: avatar (round for a direct chat, square for a group), name, the
// "Invite" badge, who sent it, and Accept / Decline / Decline and block (the last only when
// the inviter is known). All buttons wait while one of them runs.
import QtQuick
import QtQuick.Layouts
import kit
import Halvion 1.0

Rectangle {
    id: row
    property string roomId
    property string roomName
    property string avatarUrl
    property string inviterId
    property string inviterName
    property bool isDirect: false
    property bool busy: false
    signal accept()
    signal decline()
    signal declineAndBlock()

    readonly property string shownName: roomName.length > 0 ? roomName : I18n.t("room_settings.unnamed")
    readonly property string fromName: inviterName.length > 0 ? inviterName : I18n.t("common.unknown")

    implicitHeight: content.implicitHeight + 2 * Theme.space3
    radius: Theme.radiusCard
    color: Theme.bgHover
    Accessible.role: Accessible.ListItem
    Accessible.name: I18n.t("invite.badge") + ": " + shownName + ", " + I18n.t("invite.from") + ": " + fromName

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: Theme.space3
        spacing: Theme.space2
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.space3
            Avatar {
                size: 40
                square: !row.isDirect
                name: row.shownName
                seed: row.isDirect && row.inviterId.length > 0 ? row.inviterId : row.roomId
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
                    Rectangle {
                        implicitWidth: badgeText.implicitWidth + 2 * Theme.space2
                        implicitHeight: badgeText.implicitHeight + 4
                        radius: height / 2
                        color: Theme.accent
                        Text {
                            id: badgeText
                            anchors.centerIn: parent
                            text: I18n.t("invite.badge")
                            color: Theme.colorOnAccent
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontCaption
                            font.weight: Theme.weightSemibold
                        }
                    }
                }
                Text {
                    Layout.fillWidth: true
                    text: I18n.t("invite.from") + ": " + row.fromName
                    elide: Text.ElideRight
                    color: Theme.textSecondary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSecondary
                }
            }
        }
        Flow {
            Layout.fillWidth: true
            spacing: Theme.space2
            Button {
                objectName: "inviteAccept"
                kind: "primary"
                text: I18n.t("invite.accept")
                enabled: !row.busy
                busy: row.busy
                onClicked: row.accept()
            }
            Button {
                objectName: "inviteDecline"
                kind: "secondary"
                text: I18n.t("invite.decline")
                enabled: !row.busy
                onClicked: row.decline()
            }
            Button {
                objectName: "inviteDeclineAndBlock"
                visible: row.inviterId.length > 0
                kind: "ghost"
                text: I18n.t("invite.decline_and_block")
                enabled: !row.busy
                onClicked: row.declineAndBlock()
            }
        }
    }
}
