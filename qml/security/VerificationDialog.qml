// The device verification dialog, for the request its controller holds: waiting for the other
// side, the incoming request with Accept, the seven icons with their names (and the numbers)
// to compare, and the done and cancelled screens. Closing it (close button, Escape, backdrop)
// cancels the request unless it is done or cancelled.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvion 1.0
import kit

Popup {
    id: dialog
    required property VerificationController controller
    objectName: "verificationDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    padding: 0
    background: null
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    readonly property int phase: controller.phase
    readonly property bool self_: controller.selfVerification
    // Another user's name as the dialog says it.
    readonly property string otherName: controller.otherUserId

    Connections {
        target: dialog.controller
        function onStateChanged() {
            if (dialog.controller.active && !dialog.opened) dialog.open()
            else if (!dialog.controller.active && dialog.opened) dialog.close()
        }
    }
    onClosed: if (controller.active) controller.close()

    function titleText() {
        if (phase === 6) return I18n.t("verification.verification_complete")
        if (phase === 5) return I18n.t("verification.verification_cancelled")
        if (phase === 2 && !controller.initiator) return I18n.t("verification.verification_request")
        return I18n.t("verification.title")
    }
    function messageText() {
        switch (phase) {
        case 1:
        case 2:
            if (controller.initiator)
                return self_ ? I18n.t("verification.please_accept_the_verification_request")
                             : I18n.t("verification.waiting_for_user", { name: otherName })
            return self_ ? I18n.t("verification.another_device_wants_to_verify")
                         : I18n.t("verification.user_wants_to_verify", { name: otherName })
        case 3:
            return controller.initiator ? I18n.t("verification.starting_verification")
                                        : I18n.t("verification.waiting_for_other_device_to_start_verification")
        case 4:
            return controller.sasReady ? I18n.t("verification.confirm_the_icons_below_match")
                                       : I18n.t("verification.loading_verification_data")
        case 6:
            return self_ ? I18n.t("verification.your_device_has_been_successfully")
                         : I18n.t("verification.user_is_verified", { name: otherName })
        case 5:
            return I18n.t("verification.the_verification_process_was_cancelled")
        }
        return ""
    }
    function detailText() {
        if (phase === 5 && controller.cancelReason === "mismatch") return I18n.t("verification.icons_did_not_match")
        if (phase === 5 && controller.cancelReason === "timeout") return I18n.t("verification.timed_out")
        if (phase === 4 && controller.confirming) return I18n.t("verification.waiting_for_other_confirm")
        return ""
    }

    // The header's close button, over the card's top right corner.
    IconButton {
        objectName: "verificationClose"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: Theme.space3
        z: 1
        iconName: "x"
        label: I18n.t("common.close")
        onClicked: dialog.controller.close()
    }

    contentItem: Dialog {
        objectName: "verificationDialogCard"
        title: dialog.titleText()
        message: dialog.messageText()
        detail: dialog.detailText()
        detailCritical: dialog.phase === 5

        ColumnLayout {
            Layout.fillWidth: true
            spacing: Theme.space3

            // Waiting: for the other side to accept, to start, or for the SAS data.
            Spinner {
                objectName: "verificationWaiting"
                Layout.alignment: Qt.AlignHCenter
                visible: (dialog.phase <= 2 && dialog.controller.initiator) || dialog.phase === 3
                         || (dialog.phase === 4 && !dialog.controller.sasReady)
                size: 32
            }

            // The icons, four to a row, each with its name under it.
            GridLayout {
                objectName: "verificationEmojiGrid"
                Layout.alignment: Qt.AlignHCenter
                visible: dialog.phase === 4 && dialog.controller.sasReady
                Accessible.role: Accessible.List
                Accessible.name: I18n.t("verification.icons_label")
                columns: 4
                columnSpacing: Theme.space4
                rowSpacing: Theme.space3
                Repeater {
                    model: dialog.controller.emoji
                    delegate: Column {
                        required property var modelData
                        required property int index
                        objectName: "sasEmoji" + index
                        spacing: Theme.space1
                        width: 72
                        Accessible.role: Accessible.ListItem
                        Accessible.name: modelData.name
                        Rectangle {
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: 48
                            height: 48
                            radius: Theme.radiusCard
                            color: Theme.bgHover
                            Icon {
                                anchors.centerIn: parent
                                name: modelData.icon
                                size: 28
                                color: Theme.textPrimary
                            }
                        }
                        Text {
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            text: modelData.name
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: Theme.textPrimary
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontCaption
                            font.weight: Theme.weightMedium
                        }
                    }
                }
            }
            Text {
                objectName: "verificationRestoring"
                Layout.fillWidth: true
                visible: dialog.phase === 6 && dialog.controller.restoringHistory
                horizontalAlignment: Text.AlignHCenter
                text: dialog.controller.restoreTotal > 0
                    ? I18n.t("recovery_key.restoring_progress", { current: dialog.controller.restoredKeys, total: dialog.controller.restoreTotal })
                    : I18n.t("recovery_key.restoring")
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.textSecondary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSecondary
            }
            Text {
                objectName: "verificationDecimals"
                Layout.fillWidth: true
                visible: dialog.phase === 4 && dialog.controller.sasReady && dialog.controller.decimals.length > 0
                horizontalAlignment: Text.AlignHCenter
                text: I18n.t("verification.or_compare_numbers", { number: dialog.controller.decimals })
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.textSecondary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSecondary
            }
        }

        buttons: [
            Button {
                objectName: "verificationAccept"
                visible: dialog.phase === 2 && !dialog.controller.initiator
                text: I18n.t("verification.accept")
                busy: dialog.controller.accepting
                enabled: !dialog.controller.accepting
                onClicked: dialog.controller.accept()
            },
            Button {
                objectName: "verificationMismatch"
                visible: dialog.phase === 4 && dialog.controller.sasReady
                kind: "secondary"
                text: I18n.t("verification.dont_match")
                enabled: !dialog.controller.confirming
                onClicked: dialog.controller.mismatch()
            },
            Button {
                objectName: "verificationConfirm"
                visible: dialog.phase === 4 && dialog.controller.sasReady
                text: I18n.t("verification.they_match")
                busy: dialog.controller.confirming
                enabled: !dialog.controller.confirming
                onClicked: dialog.controller.confirm()
            },
            Button {
                objectName: "verificationDone"
                visible: dialog.phase === 6 || dialog.phase === 5
                text: dialog.phase === 6 ? I18n.t("recovery_key.done") : I18n.t("common.close")
                onClicked: dialog.controller.dismiss()
            }
        ]
    }
}
