// Shown once per session after sign-in on a device that the account's other devices have not
// verified yet: verify it from another device (the verification dialog takes over), unlock it
// with the recovery key, or leave it for later.
import QtQuick
import QtQuick.Controls
import Halvion 1.0
import kit

Popup {
    id: prompt
    required property VerificationController controller
    signal recoveryKeyRequested()
    property bool shown: false
    objectName: "verifyDevicePrompt"
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    padding: 0
    background: null
    closePolicy: Popup.CloseOnEscape

    Connections {
        target: prompt.controller
        function onTrustChanged() {
            if (prompt.controller.thisDeviceNeedsVerification && !prompt.shown && !prompt.controller.active) {
                prompt.shown = true
                prompt.open()
            } else if (!prompt.controller.thisDeviceNeedsVerification && prompt.opened) {
                prompt.close()
            }
        }
    }

    contentItem: Dialog {
        objectName: "verifyDevicePromptCard"
        title: I18n.t("security.verify_this_device")
        message: I18n.t("verification.new_device_text")
        buttons: [
            Button {
                objectName: "verifyDeviceLater"
                kind: "ghost"
                text: I18n.t("verification.later")
                onClicked: prompt.close()
            },
            Button {
                objectName: "verifyDeviceWithKey"
                kind: "secondary"
                text: I18n.t("verification.use_recovery_key")
                onClicked: {
                    prompt.close()
                    prompt.recoveryKeyRequested()
                }
            },
            Button {
                objectName: "verifyDeviceWithOther"
                text: I18n.t("verification.verify_with_other_device")
                onClicked: {
                    prompt.close()
                    prompt.controller.verifyWithOtherDevices()
                }
            }
        ]
    }
}
