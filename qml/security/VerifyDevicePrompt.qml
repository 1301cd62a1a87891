// A card at the foot of the list column, shown once per session after sign-in on a device that
// the account's other devices have not verified yet: verify it from another device (the
// verification dialog takes over), unlock it with the recovery key, or leave it for later. It
// does not block the rest of the window.
import QtQuick
import QtQuick.Layouts
import Halvion 1.0
import kit

Rectangle {
    id: prompt
    required property VerificationController controller
    signal recoveryKeyRequested()
    property bool shown: false
    property bool dismissed: false
    objectName: "verifyDevicePrompt"
    visible: shown && !dismissed && controller.thisDeviceNeedsVerification && !controller.active
    implicitHeight: column.implicitHeight + 2 * Theme.space4
    radius: Theme.radiusCard
    color: Theme.bgElevated
    border.width: 1
    border.color: Theme.border
    Accessible.role: Accessible.Dialog
    Accessible.name: I18n.t("security.verify_this_device")
    Accessible.description: I18n.t("verification.new_device_text")

    Connections {
        target: prompt.controller
        function onTrustChanged() {
            if (prompt.controller.thisDeviceNeedsVerification) prompt.shown = true
        }
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: Theme.space4
        spacing: Theme.space2
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.space2
            Icon { name: "shield"; size: 18; color: Theme.warning }
            Text {
                Layout.fillWidth: true
                text: I18n.t("security.verify_this_device")
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                font.weight: Theme.weightSemibold
            }
        }
        Text {
            Layout.fillWidth: true
            text: I18n.t("verification.new_device_text")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textSecondary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSecondary
        }
        Flow {
            Layout.fillWidth: true
            spacing: Theme.space2
            Button {
                objectName: "verifyDeviceWithOther"
                text: I18n.t("verification.verify_with_other_device")
                onClicked: {
                    prompt.dismissed = true
                    prompt.controller.verifyWithOtherDevices()
                }
            }
            Button {
                objectName: "verifyDeviceWithKey"
                kind: "secondary"
                text: I18n.t("verification.use_recovery_key")
                onClicked: {
                    prompt.dismissed = true
                    prompt.recoveryKeyRequested()
                }
            }
            Button {
                objectName: "verifyDeviceLater"
                kind: "ghost"
                text: I18n.t("verification.later")
                onClicked: prompt.dismissed = true
            }
        }
    }
}
