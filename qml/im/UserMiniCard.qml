// The compact profile of a person, above the timeline after a click on a sender's name or
// picture: picture, name ("you" marked), user ID and role in the room; for others a direct
// chat (in groups), blocking through the account's ignored users, and "More" for the full
// profile panel. Closing, the full profile or a chat removes it.
import QtQuick
import QtQuick.Layouts
import Halvion 1.0
import kit

Rectangle {
    id: card
    property string userId
    property string roomId
    property bool inGroup: true
    property RoomListStore roomStore: null
    readonly property alias profile: profileState
    signal closeRequested()
    signal newMessageRequested()
    signal fullProfileRequested(string userId)

    objectName: "userMiniCard"
    implicitWidth: 320
    implicitHeight: column.implicitHeight + 2 * Theme.space4
    radius: Theme.radiusCard
    color: Theme.bgElevated
    border.width: 1
    border.color: Theme.border
    Accessible.role: Accessible.Dialog
    Accessible.name: I18n.t("panels.user_profile")
    Keys.onEscapePressed: card.closeRequested()

    UserProfileState {
        id: profileState
        roomStore: card.roomStore
        userId: card.userId
        roomId: card.roomId
    }

    ColumnLayout {
        id: column
        x: Theme.space4
        y: Theme.space4
        width: card.width - 2 * Theme.space4
        spacing: Theme.space2

        RowLayout {
            Layout.fillWidth: true
            Text {
                Layout.fillWidth: true
                text: I18n.t("panels.user_profile")
                color: Theme.textSecondary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSecondary
                font.weight: Theme.weightSemibold
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            IconButton {
                objectName: "userMiniCardClose"
                iconName: "x"
                label: I18n.t("common.close")
                onClicked: card.closeRequested()
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.space3
            Avatar {
                size: 80
                name: profileState.displayName
                seed: card.userId
                source: profileState.avatarUrl
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    objectName: "userMiniCardName"
                    Layout.fillWidth: true
                    text: profileState.displayName + (profileState.isSelf ? " (" + I18n.t("room_info.you") + ")" : "")
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.textPrimary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontTitle
                    font.weight: Theme.weightSemibold
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Text {
                    Layout.fillWidth: true
                    text: card.userId
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    color: Theme.textSecondary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSecondary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Text {
                    objectName: "userMiniCardRole"
                    text: profileState.roleText
                    textFormat: Text.PlainText
                    color: Theme.textSecondary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontCaption
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: Theme.space2
            visible: !profileState.isSelf
            spacing: Theme.space2
            Button {
                objectName: "userMiniCardMessage"
                visible: card.inGroup
                kind: "primary"
                text: I18n.t("user_profile.send_message")
                onClicked: card.newMessageRequested()
            }
            Button {
                objectName: "userMiniCardBlock"
                kind: profileState.ignored ? "secondary" : "danger"
                enabled: !profileState.busy
                text: profileState.ignored ? I18n.t("user_profile.unblock") : I18n.t("user_profile.block_user")
                onClicked: profileState.setBlocked(!profileState.ignored)
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "userMiniCardMore"
                kind: "secondary"
                text: I18n.t("user_profile.more")
                onClicked: card.fullProfileRequested(card.userId)
            }
        }
    }
}
