// The e-mail verification stage. `state`: "sending" (token request running), "failed" (it
// failed; retry with a typed address), "provide" (no address known yet) or "sent" (check
// your mail, then Continue).
import QtQuick
import QtQuick.Layouts
import Halvion 1.0
import kit

Dialog {
    id: dialog
    property string email
    property string state: "sent"
    property string errorCode
    property string errorText
    signal continued()
    signal cancelled()
    signal sendRequested(string email)

    title: state === "sent" ? I18n.t("auth.verification_request_sent")
         : state === "provide" ? I18n.t("auth.provide_email")
         : state === "failed" ? (errorCode.length > 0 ? errorCode : I18n.t("auth.verify_email"))
         : I18n.t("auth.verify_email")
    message: state === "sent" ? I18n.t("auth.check_email", { email: dialog.email })
           : state === "provide" ? I18n.t("auth.provide_email_description")
           : state === "failed" ? (errorText.length > 0 ? errorText : I18n.t("auth.verification_email_failed"))
           : ""
    detail: state === "sent" ? errorText : ""
    detailCritical: true

    RowLayout {
        visible: dialog.state === "sending"
        spacing: Theme.space2
        Spinner { size: 16 }
        AuthText { text: I18n.t("auth.sending_verification_email") }
    }
    TextField {
        id: field
        Layout.fillWidth: true
        visible: dialog.state === "failed" || dialog.state === "provide"
        label: I18n.t("auth.email_label")
        text: dialog.email
        onAccepted: dialog.sendRequested(text.trim())
    }

    buttons: [
        Button {
            kind: "secondary"
            visible: dialog.state !== "sent"
            text: I18n.t("common.cancel")
            onClicked: dialog.cancelled()
        },
        Button {
            kind: "primary"
            visible: dialog.state === "failed" || dialog.state === "provide"
            text: I18n.t("auth.send_verification_email")
            onClicked: dialog.sendRequested(field.text.trim())
        },
        Button {
            id: continueButton
            objectName: "emailStageContinue"
            kind: "primary"
            visible: dialog.state === "sent"
            text: I18n.t("common.continue")
            onVisibleChanged: if (visible) forceActiveFocus(Qt.TabFocusReason)
            onClicked: dialog.continued()
        }
    ]
}
