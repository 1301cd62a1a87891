// The "invite-user" panel: a search over the user's direct-chat partners (or a typed full
// user ID), an optional reason, and the invitation with its result line.
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Halvion 1.0
import kit

FocusScope {
    id: content
    property string roomId
    property RoomListStore roomStore
    signal done()

    readonly property alias invite: inviteState

    InviteUserState {
        id: inviteState
        roomStore: content.roomStore
        roomId: content.roomId
        query: searchField.text
        onInvited: { reasonField.text = ""; searchField.text = "" }
    }
    Component.onCompleted: searchField.forceActiveFocus()

    Text {
        visible: !inviteState.known
        anchors.centerIn: parent
        text: I18n.t("invite.room_not_found")
        color: Theme.textSecondary
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontBody
    }

    Flickable {
        anchors.fill: parent
        visible: inviteState.known
        contentHeight: form.implicitHeight + 2 * Theme.space6
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: form
            x: Theme.space6
            y: Theme.space6
            width: Math.min(content.width - 2 * Theme.space6, 480)
            spacing: Theme.space3

            SearchField {
                id: searchField
                objectName: "inviteSearch"
                Layout.fillWidth: true
                fieldHeight: 40
                placeholderText: inviteState.placeholder
                readOnly: inviteState.busy
                inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                onAccepted: if (inviteState.validUserId.length > 0) inviteState.invite(reasonField.text)
            }

            // Candidates, or why there are none.
            Text {
                objectName: "inviteEmpty"
                Layout.fillWidth: true
                visible: inviteState.candidates.length === 0
                text: searchField.text.trim().length === 0 ? I18n.t("invite.search_for_a_user_or") : I18n.t("invite.no_users_found")
                wrapMode: Text.Wrap
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                Repeater {
                    model: inviteState.candidates
                    delegate: T.AbstractButton {
                        id: candidate
                        required property var modelData
                        Layout.fillWidth: true
                        implicitHeight: 48
                        focusPolicy: Qt.StrongFocus
                        hoverEnabled: true
                        Accessible.role: Accessible.ListItem
                        Accessible.name: modelData.name ? modelData.name + ", " + modelData.userId : modelData.userId
                        onClicked: searchField.text = modelData.userId
                        Keys.onReturnPressed: clicked()
                        background: Rectangle {
                            radius: Theme.radiusInput
                            color: candidate.hovered ? Theme.bgHover : "transparent"
                            FocusRing { target: candidate; targetRadius: Theme.radiusInput }
                        }
                        contentItem: RowLayout {
                            spacing: Theme.space3
                            Avatar {
                                Layout.leftMargin: Theme.space2
                                size: 32
                                name: candidate.modelData.name || candidate.modelData.userId
                                seed: candidate.modelData.userId
                                source: candidate.modelData.avatarUrl || ""
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 0
                                Text {
                                    Layout.fillWidth: true
                                    visible: !!candidate.modelData.name
                                    text: candidate.modelData.name || ""
                                    elide: Text.ElideRight
                                    textFormat: Text.PlainText
                                    color: Theme.textPrimary
                                    font.family: Theme.fontFamily
                                    font.pixelSize: Theme.fontBody
                                }
                                Text {
                                    Layout.fillWidth: true
                                    text: candidate.modelData.userId
                                    elide: Text.ElideMiddle
                                    textFormat: Text.PlainText
                                    color: candidate.modelData.name ? Theme.textSecondary : Theme.textPrimary
                                    font.family: Theme.fontFamily
                                    font.pixelSize: candidate.modelData.name ? Theme.fontSecondary : Theme.fontBody
                                }
                            }
                        }
                    }
                }
            }

            // The reason, once there is someone to invite.
            ColumnLayout {
                Layout.fillWidth: true
                visible: inviteState.validUserId.length > 0
                spacing: Theme.space1
                Text {
                    id: reasonLabel
                    text: I18n.t("invite.invitation_reason_optional")
                    color: Theme.textSecondary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSecondary
                    font.weight: Theme.weightMedium
                }
                T.TextArea {
                    id: reasonField
                    objectName: "inviteReason"
                    Layout.fillWidth: true
                    implicitHeight: 2 * Math.ceil(reasonMetrics.height) + topPadding + bottomPadding
                    FontMetrics { id: reasonMetrics; font: reasonField.font }
                    padding: Theme.space2
                    leftPadding: Theme.space3
                    rightPadding: Theme.space3
                    wrapMode: TextEdit.Wrap
                    readOnly: inviteState.busy
                    color: Theme.textPrimary
                    selectionColor: Theme.accent
                    selectedTextColor: Theme.colorOnAccent
                    selectByMouse: true
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    Accessible.role: Accessible.EditableText
                    Accessible.name: reasonLabel.text
                    Accessible.multiLine: true
                    background: Rectangle {
                        radius: Theme.radiusInput
                        color: Theme.bgSurface
                        border.width: 1
                        border.color: reasonField.activeFocus ? Theme.accent : Theme.border
                    }
                }
            }

            Text {
                objectName: "inviteResult"
                Layout.fillWidth: true
                visible: text.length > 0
                text: inviteState.errorText.length > 0 ? inviteState.errorText : inviteState.successText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: inviteState.errorText.length > 0 ? Theme.critical : Theme.success
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSecondary
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }

            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: Theme.space2
                spacing: Theme.space2
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "inviteCancel"
                    kind: "secondary"
                    text: I18n.t("common.cancel")
                    onClicked: content.done()
                }
                Button {
                    objectName: "inviteSubmit"
                    kind: "primary"
                    enabled: !inviteState.busy && inviteState.validUserId.length > 0
                    text: inviteState.busy ? I18n.t("invite.inviting") : I18n.t("invite.invite")
                    onClicked: inviteState.invite(reasonField.text)
                }
            }
        }
    }
}
