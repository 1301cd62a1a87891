// The recovery-key dialog. "enter": one monospace field for the key (either text form) or the
// recovery phrase; Verify unlocks this device and restores the key backup, with its progress.
// "reset": generates a new key (after a warning); "uia": the password the server asks for;
// "newKey": the new key with "Copy to clipboard" and Done. Escape and the backdrop close the
// dialog unless it is busy.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvion 1.0
import kit

Popup {
    id: modal
    property alias client: controller.client
    readonly property alias keyBackupPresent: controller.keyBackupPresent
    readonly property alias mode: controller.mode
    // Opened straight into "reset" (the settings entry, the forgot-key links): Cancel, not Back.
    property bool openedForReset: false
    signal verified()
    objectName: "recoveryKeyModal"
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    padding: 0
    background: null
    closePolicy: controller.busy ? Popup.NoAutoClose : (Popup.CloseOnEscape | Popup.CloseOnPressOutside)

    function show() {
        openedForReset = false
        controller.reset()
        keyField.text = ""
        open()
    }
    function refreshKeyBackupPresent() { controller.refreshKeyBackupPresent() }
    function showReset() {
        show()
        openedForReset = true
        controller.mode = "reset"
    }
    onOpened: if (controller.mode === "enter") keyField.forceFieldFocus()
    onClosed: {
        keyField.text = ""
        passwordField.text = ""
        controller.reset()
    }

    RecoveryKeyController {
        id: controller
        onVerified: {
            keyField.text = ""
            modal.close()
            modal.verified()
        }
        onModeChanged: if (mode === "uia") passwordField.forceFieldFocus()
    }

    function submit() {
        if (controller.busy || keyField.text.trim().length === 0) return
        controller.submit(keyField.text)
    }
    function submitPassword() {
        if (controller.busy || passwordField.text.length === 0) return
        controller.submitPassword(passwordField.text)
        passwordField.text = ""
    }

    // Assistive technology meets the popup's own frame first: it carries the dialog's title.
    Component.onCompleted: contentItem.parent.Accessible.name = Qt.binding(() => contentItem.title)
    contentItem: Dialog {
        objectName: "recoveryKeyDialog"
        title: controller.mode === "reset" ? I18n.t("recovery_key.generate_new_recovery_key")
             : controller.mode === "uia" ? I18n.t("secret_storage.confirm_your_identity")
             : controller.mode === "newKey" ? I18n.t("recovery_key.new_key_title")
             : I18n.t("recovery_key.enter_recovery_key")
        message: controller.mode === "reset" ? I18n.t("recovery_key.reset_description")
               : controller.mode === "uia" ? I18n.t("secret_storage.enter_your_password_to_confirm")
               : controller.mode === "newKey" ? I18n.t("recovery_key.new_key_description")
               : I18n.t("recovery_key.enter_your_recovery_key_to")
        detail: controller.error
        detailCritical: true

        ColumnLayout {
            Layout.fillWidth: true
            spacing: Theme.space2

            // enter
            TextField {
                id: keyField
                objectName: "recoveryKeyField"
                visible: controller.mode === "enter"
                Layout.fillWidth: true
                placeholderText: I18n.t("recovery_key.placeholder")
                readOnly: controller.busy
                field.font.family: "monospace"
                field.inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                onAccepted: modal.submit()
                onTextChanged: if (controller.error.length > 0) controller.clearError()
            }
            Text {
                objectName: "recoveryKeyProgress"
                Layout.fillWidth: true
                visible: controller.mode === "enter" && controller.restoring
                text: controller.restoreTotal > 0
                    ? I18n.t("recovery_key.restoring_progress", { current: controller.restoredCount, total: controller.restoreTotal })
                    : I18n.t("recovery_key.restoring")
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                color: Theme.textSecondary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSecondary
                wrapMode: Text.Wrap
            }
            LinkButton {
                objectName: "recoveryKeyForgot"
                visible: controller.mode === "enter"
                enabled: !controller.busy
                text: I18n.t("recovery_key.forgot_your_key_reset_it")
                onClicked: controller.mode = "reset"
            }

            // reset
            Text {
                objectName: "recoveryKeyResetWarning"
                Layout.fillWidth: true
                visible: controller.mode === "reset"
                text: I18n.t("recovery_key.warning_messages_encrypted_with_the")
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                color: Theme.critical
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSecondary
                wrapMode: Text.Wrap
            }

            // uia
            PasswordField {
                id: passwordField
                objectName: "recoveryKeyPassword"
                visible: controller.mode === "uia"
                Layout.fillWidth: true
                placeholderText: I18n.t("recovery_key.password")
                onAccepted: modal.submitPassword()
            }

            // newKey
            Text {
                objectName: "recoveryKeyNewKey"
                Layout.fillWidth: true
                visible: controller.mode === "newKey"
                text: controller.newKey
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                color: Theme.textPrimary
                font.family: "monospace"
                font.pixelSize: Theme.fontBody
                wrapMode: Text.WrapAnywhere
            }
        }

        buttons: [
            Button {
                objectName: "recoveryKeyCancel"
                visible: controller.mode !== "newKey"
                kind: "secondary"
                text: controller.mode === "reset" && !modal.openedForReset ? I18n.t("common.back") : I18n.t("common.cancel")
                enabled: !controller.busy
                onClicked: {
                    if (controller.mode === "uia") controller.cancelAuth()
                    else if (controller.mode === "reset" && !modal.openedForReset) controller.mode = "enter"
                    else modal.close()
                }
            },
            Button {
                objectName: "recoveryKeyCopy"
                visible: controller.mode === "newKey"
                kind: "secondary"
                text: I18n.t("secret_storage.copy_to_clipboard")
                onClicked: controller.copyNewKey()
            },
            Button {
                objectName: "recoveryKeyVerify"
                kind: controller.mode === "reset" ? "danger" : "primary"
                busy: controller.busy
                enabled: !controller.busy && (controller.mode === "enter" ? keyField.text.trim().length > 0
                                             : controller.mode === "uia" ? passwordField.text.length > 0 : true)
                text: controller.mode === "reset"
                      ? (controller.busy ? I18n.t("recovery_key.generating") : I18n.t("recovery_key.generate_new_key"))
                      : controller.mode === "newKey" ? I18n.t("recovery_key.done")
                      : controller.mode === "uia" ? I18n.t("recovery_key.verify")
                      : (controller.busy ? I18n.t("recovery_key.verifying") : I18n.t("recovery_key.verify"))
                onClicked: {
                    if (controller.mode === "reset") controller.resetKey()
                    else if (controller.mode === "uia") modal.submitPassword()
                    else if (controller.mode === "newKey") modal.close()
                    else modal.submit()
                }
            }
        ]
    }
}
