// Creating the recovery key, one phase at a time: choose the method (a generated key or a
// phrase of the user's), type the phrase twice, wait while secret storage, signing keys and the
// backup are made (asking for the password when the server wants it), then the key: masked
// until the eye reveals it, Copy and Download, and Continue once it was copied or saved.
// `finished` follows Continue on the key; `cancelled` the Back of the first phase, when the host
// offers one (`cancelText`).
import QtQuick
import QtQuick.Layouts
import QtQuick.Dialogs
import QtQuick.Templates as T
import Halvion 1.0
import kit

FocusScope {
    id: setup
    property alias client: controller.client
    readonly property alias controller: controller
    readonly property string phase: controller.phase
    // The first phase's way out ("" for none).
    property string cancelText: ""
    property bool revealed: false
    signal finished()
    signal cancelled()
    signal keyCreated()
    objectName: "setupVerification"
    implicitHeight: col.implicitHeight

    RecoveryKeySetupController {
        id: controller
        onKeyCreated: setup.keyCreated()
        onPhaseChanged: {
            setup.revealed = false
            if (phase === "enter_phrase") phraseField.forceFieldFocus()
            else if (phase === "confirm_phrase") { confirmField.text = ""; confirmField.forceFieldFocus() }
            else if (phase === "choose_method") { phraseField.text = ""; confirmField.text = "" }
        }
        onAuthRequiredChanged: if (authRequired) passwordField.forceFieldFocus()
    }
    FileDialog {
        id: saveDialog
        objectName: "recoveryKeySaveDialog"
        fileMode: FileDialog.SaveFile
        title: I18n.t("secret_storage.download")
        currentFile: "file:///" + controller.keyFileName
        nameFilters: ["Text (*.txt)"]
        onAccepted: controller.saveKey(selectedFile)
    }

    component MethodOption: T.RadioButton {
        id: option
        property string method
        property string hint
        readonly property bool current: controller.method === method
        checked: current
        Layout.fillWidth: true
        implicitHeight: optionCol.implicitHeight + 2 * Theme.space3
        focusPolicy: Qt.StrongFocus
        hoverEnabled: true
        Accessible.name: text
        Accessible.description: hint
        Keys.onReturnPressed: clicked()
        onClicked: controller.method = method
        background: Rectangle {
            radius: Theme.radiusInput
            color: option.current ? Theme.bgSelected : option.hovered ? Theme.bgHover : "transparent"
            border.color: option.current ? Theme.accent : Theme.border
            FocusRing { target: option; targetRadius: Theme.radiusInput }
        }
        indicator: null
        contentItem: RowLayout {
            spacing: Theme.space3
            Icon {
                Layout.leftMargin: Theme.space3
                name: option.method === "phrase" ? "lock" : "key"
                size: 18
                color: option.current ? Theme.accent : Theme.textSecondary
            }
            ColumnLayout {
                id: optionCol
                Layout.fillWidth: true
                spacing: 2
                Text {
                    Layout.fillWidth: true
                    text: option.text
                    color: Theme.textPrimary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    font.weight: Theme.weightMedium
                }
                Text {
                    Layout.fillWidth: true
                    text: option.hint
                    wrapMode: Text.Wrap
                    color: Theme.textSecondary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSecondary
                }
            }
            Icon {
                Layout.rightMargin: Theme.space3
                visible: option.current
                name: "check"
                size: 16
                color: Theme.accent
            }
        }
    }

    ColumnLayout {
        id: col
        width: parent.width
        spacing: Theme.space3

        // choose_method
        ColumnLayout {
            visible: controller.phase === "choose_method"
            Layout.fillWidth: true
            spacing: Theme.space3
            StepText { kind: "title"; text: I18n.t("secret_storage.choose_method_title") }
            StepText { text: I18n.t("secret_storage.choose_method_description") }
            MethodOption {
                objectName: "setupMethodGenerate"
                method: "generate"
                text: I18n.t("secret_storage.generate_key")
                hint: I18n.t("secret_storage.generate_key_hint")
            }
            MethodOption {
                objectName: "setupMethodPhrase"
                method: "phrase"
                text: I18n.t("secret_storage.enter_your_phrase")
                hint: I18n.t("secret_storage.enter_your_phrase_hint")
            }
            StepText {
                objectName: "setupError"
                kind: "error"
                visible: text.length > 0
                text: controller.error
            }
            RowLayout {
                Layout.fillWidth: true
                Button {
                    objectName: "setupCancel"
                    visible: setup.cancelText.length > 0
                    kind: "secondary"
                    text: setup.cancelText
                    onClicked: setup.cancelled()
                }
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "setupContinue"
                    text: I18n.t("common.continue")
                    enabled: controller.method.length > 0
                    onClicked: controller.proceed()
                }
            }
        }

        // enter_phrase
        ColumnLayout {
            visible: controller.phase === "enter_phrase"
            Layout.fillWidth: true
            spacing: Theme.space3
            StepText { kind: "title"; text: I18n.t("secret_storage.enter_phrase_title") }
            StepText { text: I18n.t("secret_storage.enter_phrase_description") }
            PasswordField {
                id: phraseField
                objectName: "setupPhraseField"
                Layout.fillWidth: true
                placeholderText: I18n.t("secret_storage.enter_your_phrase")
                showLabel: I18n.t("auth.show_password")
                hideLabel: I18n.t("auth.hide_password")
                field.inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                onAccepted: controller.submitPhrase(text)
            }
            StepText {
                kind: "hint"
                text: I18n.t("secret_storage.phrase_min_length", { count: controller.phraseMinLength })
            }
            RowLayout {
                Layout.fillWidth: true
                Button {
                    objectName: "setupPhraseBack"
                    kind: "secondary"
                    text: I18n.t("common.back")
                    onClicked: controller.back()
                }
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "setupPhraseContinue"
                    text: I18n.t("common.continue")
                    enabled: phraseField.text.length >= controller.phraseMinLength
                    onClicked: controller.submitPhrase(phraseField.text)
                }
            }
        }

        // confirm_phrase
        ColumnLayout {
            visible: controller.phase === "confirm_phrase"
            Layout.fillWidth: true
            spacing: Theme.space3
            readonly property string match: controller.phraseMatch(phraseField.text, confirmField.text)
            StepText { kind: "title"; text: I18n.t("secret_storage.confirm_phrase_title") }
            StepText { text: I18n.t("secret_storage.confirm_phrase_description") }
            PasswordField {
                id: confirmField
                objectName: "setupConfirmField"
                Layout.fillWidth: true
                placeholderText: I18n.t("secret_storage.confirm_your_phrase")
                showLabel: I18n.t("auth.show_password")
                hideLabel: I18n.t("auth.hide_password")
                field.inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                onAccepted: controller.confirmPhrase(text)
            }
            StepText {
                objectName: "setupPhraseMatch"
                visible: parent.match !== "none"
                kind: parent.match === "match" ? "success" : "error"
                text: parent.match === "match" ? I18n.t("secret_storage.phrases_match") : I18n.t("secret_storage.phrases_do_not_match")
            }
            RowLayout {
                Layout.fillWidth: true
                Button {
                    objectName: "setupConfirmBack"
                    kind: "secondary"
                    text: I18n.t("common.back")
                    onClicked: controller.back()
                }
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "setupConfirmContinue"
                    text: I18n.t("common.continue")
                    enabled: confirmField.text === phraseField.text
                    onClicked: controller.confirmPhrase(confirmField.text)
                }
            }
        }

        // generating
        ColumnLayout {
            visible: controller.phase === "generating"
            Layout.fillWidth: true
            spacing: Theme.space3
            StepText {
                kind: "title"
                text: controller.authRequired ? I18n.t("secret_storage.confirm_your_password") : I18n.t("secret_storage.generating_title")
            }
            StepText {
                text: controller.authRequired ? I18n.t("secret_storage.enter_your_account_password_below")
                                              : I18n.t("secret_storage.generating_description")
            }
            Spinner {
                Layout.alignment: Qt.AlignHCenter
                visible: !controller.authRequired
                size: 32
            }
            PasswordField {
                id: passwordField
                objectName: "setupPasswordField"
                visible: controller.authRequired
                Layout.fillWidth: true
                placeholderText: I18n.t("recovery_key.password")
                showLabel: I18n.t("auth.show_password")
                hideLabel: I18n.t("auth.hide_password")
                readOnly: controller.authBusy
                onAccepted: if (text.length > 0) { controller.submitPassword(text); text = "" }
            }
            RowLayout {
                visible: controller.authRequired
                Layout.fillWidth: true
                Button {
                    objectName: "setupPasswordCancel"
                    kind: "secondary"
                    text: I18n.t("common.cancel")
                    enabled: !controller.authBusy
                    onClicked: controller.cancelAuth()
                }
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "setupPasswordConfirm"
                    text: I18n.t("common.continue")
                    busy: controller.authBusy
                    enabled: !controller.authBusy && passwordField.text.length > 0
                    onClicked: { controller.submitPassword(passwordField.text); passwordField.text = "" }
                }
            }
        }

        // show_key
        ColumnLayout {
            visible: controller.phase === "show_key"
            Layout.fillWidth: true
            spacing: Theme.space3
            StepText { kind: "title"; text: I18n.t("secret_storage.save_your_key_title") }
            StepText { text: I18n.t("secret_storage.save_your_key_description") }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: keyRow.implicitHeight + 2 * Theme.space3
                radius: Theme.radiusInput
                color: Theme.bgApp
                border.color: Theme.border
                RowLayout {
                    id: keyRow
                    anchors.fill: parent
                    anchors.margins: Theme.space3
                    spacing: Theme.space2
                    Text {
                        objectName: "setupKeyText"
                        Layout.fillWidth: true
                        text: setup.revealed ? controller.recoveryKey : controller.maskedKey
                        wrapMode: Text.WrapAnywhere
                        color: Theme.textPrimary
                        font.family: "monospace"
                        font.pixelSize: Theme.fontBody
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    IconButton {
                        objectName: "setupKeyReveal"
                        iconName: setup.revealed ? "eye-off" : "eye"
                        label: setup.revealed ? I18n.t("secret_storage.hide_key") : I18n.t("secret_storage.show_key")
                        onClicked: setup.revealed = !setup.revealed
                    }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.space2
                Button {
                    objectName: "setupKeyCopy"
                    kind: "secondary"
                    text: controller.copied ? I18n.t("common.copied") : I18n.t("common.copy")
                    onClicked: controller.copyKey()
                }
                Button {
                    objectName: "setupKeyDownload"
                    kind: "secondary"
                    text: I18n.t("secret_storage.download")
                    onClicked: saveDialog.open()
                }
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "setupKeyContinue"
                    text: I18n.t("common.continue")
                    enabled: controller.keySaved
                    onClicked: setup.finished()
                }
            }
            StepText {
                objectName: "setupKeyHint"
                visible: !controller.keySaved
                kind: "hint"
                text: I18n.t("secret_storage.copy_or_download_hint")
            }
        }
    }
}
