// The password stage of in-app authentication: "Account Password", a password field and
// "Continue"; the challenge's error line (none on the first challenge).
import QtQuick
import QtQuick.Layouts
import Halvion 1.0
import kit

Dialog {
    id: stage
    property ActionUIAState uia
    title: I18n.t("auth.account_password")
    message: I18n.t("auth.password_stage_description")
    detail: uia ? uia.errorText : ""
    detailCritical: true
    Component.onCompleted: password.forceFieldFocus()

    function submit() {
        if (password.text.length > 0 && !stage.uia.busy)
            stage.uia.submitPassword(password.text)
    }

    PasswordField {
        id: password
        Layout.fillWidth: true
        label: I18n.t("auth.password_label")
        placeholderText: I18n.t("auth.password_placeholder")
        showLabel: I18n.t("auth.show_password")
        hideLabel: I18n.t("auth.hide_password")
        field.objectName: "uiaPassword"
        onAccepted: stage.submit()
    }

    buttons: [
        Button {
            objectName: "uiaPasswordContinue"
            kind: "primary"
            enabled: password.text.length > 0 && !stage.uia.busy
            busy: stage.uia.busy
            text: I18n.t("common.continue")
            Accessible.name: text
            onClicked: stage.submit()
        }
    ]
}
