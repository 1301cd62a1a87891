// "Share Profile": what sharing sends ("Chat with {{name}} on Matrix: {{userId}}" and the profile
// link), "Share" (a desktop has no share sheet, so it copies the link) and three copy rows:
// the user ID, the profile link and the Matrix URI.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvion 1.0
import kit

Popup {
    id: popup
    property string userId
    property string userName
    readonly property alias profile: ownProfile

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    padding: 0
    background: null
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onOpened: shareButton.forceActiveFocus()

    OwnProfileState {
        id: ownProfile
        userId: popup.userId
        displayName: popup.userName
    }

    contentItem: Dialog {
        objectName: "shareProfileDialog"
        title: I18n.t("profile.share_profile")
        message: I18n.t("profile.chat_with_name_on_matrix", { name: popup.userName, userId: popup.userId })
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Theme.space3
            Text {
                objectName: "shareProfileLink"
                Layout.fillWidth: true
                text: ownProfile.profileLink
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                color: Theme.accent
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSecondary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Repeater {
                model: [
                    { key: "profile.copy_user_id", value: ownProfile.userId },
                    { key: "profile.copy_profile_link", value: ownProfile.profileLink },
                    { key: "profile.copy_matrix_uri", value: ownProfile.matrixUri }
                ]
                delegate: RowLayout {
                    required property var modelData
                    Layout.fillWidth: true
                    spacing: Theme.space2
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        Text {
                            text: I18n.t(modelData.key)
                            color: Theme.textPrimary
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSecondary
                            font.weight: Theme.weightMedium
                        }
                        Text {
                            Layout.fillWidth: true
                            text: modelData.value
                            elide: Text.ElideMiddle
                            textFormat: Text.PlainText
                            color: Theme.textSecondary
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontCaption
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                    CopyButton {
                        value: modelData.value
                        label: copied ? I18n.t("common.copied") : I18n.t(modelData.key)
                        copy: (v) => ownProfile.copyText(v)
                    }
                }
            }
        }
        buttons: [
            Button {
                objectName: "shareProfileClose"
                kind: "secondary"
                text: I18n.t("common.close")
                onClicked: popup.close()
            },
            Button {
                id: shareButton
                objectName: "shareProfileShare"
                kind: "primary"
                property bool shared: false
                text: shared ? I18n.t("common.copied") : I18n.t("profile.share")
                Accessible.name: I18n.t("profile.share")
                Accessible.description: shared ? I18n.t("common.copied") : ""
                onClicked: {
                    ownProfile.copyText(ownProfile.profileLink)
                    shared = true
                    sharedTimer.restart()
                }
                Timer { id: sharedTimer; interval: 2000; onTriggered: shareButton.shared = false }
            }
        ]
    }
}
