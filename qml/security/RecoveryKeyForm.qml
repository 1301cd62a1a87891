// Inline card above the composer of an encrypted chat: unlock this device with the recovery key
// or the recovery phrase (tabs; switching clears the field and the error). Enter submits,
// Escape is the host's. "Device verified!" shows for 1.5 s before the card closes. "Forgot your
// key? Create a new one" closes it and asks the host for the new-key dialog. The restore tile of
// the prompt offers the phrase only when the account's key has one, and neither Cancel nor the
// link. On the devices page the tabs read "Recovery Key" / "Passphrase", the key's placeholder
// is the grouped sample and failures are worded for that page.
import QtQuick
import QtQuick.Layouts
import Halvion 1.0
import kit

Rectangle {
    id: form
    property alias client: controller.client
    property bool phraseOffered: true
    property bool actionsShown: true
    property bool devicesPage: false
    readonly property bool phrase: phraseOffered && tabs.currentIndex === 1
    property bool succeeded: false
    signal closed()
    signal verified()
    signal newKeyRequested()
    objectName: "recoveryKeyForm"
    color: Theme.bgElevated
    radius: Theme.radiusCard
    border.color: Theme.border
    implicitHeight: col.implicitHeight + 2 * Theme.space4
    Accessible.role: Accessible.Form
    Accessible.name: I18n.t("recovery_key.title")

    function focusFirst() { field.forceFieldFocus() }
    function submit() {
        if (controller.busy || succeeded || field.text.trim().length === 0) return
        controller.submitAs(field.text, phrase ? "phrase" : "key")
    }

    RecoveryKeyController {
        id: controller
        onDevicesPage: form.devicesPage
        onVerified: {
            field.text = ""
            form.succeeded = true
            form.verified()
            closeLater.start()
        }
    }
    Timer {
        id: closeLater
        interval: 1500
        onTriggered: form.closed()
    }

    ColumnLayout {
        id: col
        anchors.fill: parent
        anchors.margins: Theme.space4
        spacing: Theme.space2

        SegmentedControl {
            id: tabs
            objectName: "recoveryKeyFormTabs"
            visible: form.phraseOffered
            Layout.fillWidth: true
            accessibleName: I18n.t("recovery_key.title")
            model: [I18n.t("security.recovery_key"),
                    form.devicesPage ? I18n.t("security.passphrase") : I18n.t("secret_storage.recovery_passphrase")]
            onActivated: {
                field.text = ""
                controller.clearError()
                field.forceFieldFocus()
            }
        }
        PasswordField {
            id: field
            objectName: "recoveryKeyFormField"
            Layout.fillWidth: true
            // The key is shown as typed; the phrase is masked until revealed.
            echoMode: form.phrase && !revealed ? TextInput.Password : TextInput.Normal
            placeholderText: form.devicesPage
                ? (form.phrase ? I18n.t("security.enter_passphrase") : I18n.t("security.recovery_key_placeholder"))
                : (form.phrase ? I18n.t("secret_storage.security_phrase") : I18n.t("recovery_key.placeholder"))
            showLabel: I18n.t("auth.show_password")
            hideLabel: I18n.t("auth.hide_password")
            readOnly: controller.busy || form.succeeded
            field.font.family: form.phrase ? Theme.fontFamily : "monospace"
            field.inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            errorText: controller.error
            onAccepted: form.submit()
            onTextChanged: if (controller.error.length > 0) controller.clearError()
        }
        Text {
            objectName: "recoveryKeyFormStatus"
            Layout.fillWidth: true
            visible: form.succeeded || controller.restoring
            text: form.succeeded ? I18n.t("recovery_key.device_verified")
                : controller.restoreTotal > 0
                    ? I18n.t("recovery_key.restoring_progress", { current: controller.restoredCount, total: controller.restoreTotal })
                    : I18n.t("recovery_key.restoring")
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            color: form.succeeded ? Theme.success : Theme.textSecondary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSecondary
            wrapMode: Text.Wrap
        }
        RowLayout {
            Layout.fillWidth: true
            LinkButton {
                objectName: "recoveryKeyFormForgot"
                visible: form.actionsShown
                enabled: !controller.busy
                text: I18n.t("recovery_key.forgot_your_key_create_a")
                onClicked: form.newKeyRequested()
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "recoveryKeyFormCancel"
                visible: form.actionsShown
                kind: "secondary"
                text: I18n.t("common.cancel")
                enabled: !controller.busy
                onClicked: form.closed()
            }
            Button {
                objectName: "recoveryKeyFormVerify"
                kind: "primary"
                busy: controller.busy
                enabled: !controller.busy && !form.succeeded && field.text.trim().length > 0
                text: controller.busy ? I18n.t("recovery_key.verifying") : I18n.t("recovery_key.verify")
                onClicked: form.submit()
            }
        }
    }
}
