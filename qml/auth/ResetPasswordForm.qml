// "/reset-password": e-mail, new password twice; the homeserver mails a link, the
// verification stage waits for it, then the new password is set.
import QtQuick
import QtQuick.Layouts
import Halvion 1.0
import kit

FocusScope {
    id: form
    property string server
    property string baseUrl
    property string initialEmail
    readonly property bool mismatch: confirm.text !== newPassword.text
    implicitHeight: column.implicitHeight

    PasswordResetController { id: reset; baseUrl: form.baseUrl }
    Component.onCompleted: email.forceFieldFocus()

    function submit() {
        const r = reset.submit(email.text, newPassword.text, confirm.text)
        if (r === "empty_email")
            email.forceFieldFocus()
    }

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: Theme.space3

        Text {
            text: I18n.t("auth.reset_password")
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontTitle
            font.weight: Theme.weightSemibold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        // "Homeserver <b>server</b> will send you…": the server name is escaped, never markup.
        Text {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            textFormat: Text.StyledText
            color: Theme.textSecondary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSecondary
            text: form.escapeHtml(I18n.t("auth.reset_password_homeserver")) + " <b>" + form.escapeHtml(form.server) + "</b> " +
                  form.escapeHtml(I18n.t("auth.reset_password_homeserver_notice"))
            Accessible.role: Accessible.StaticText
            Accessible.name: I18n.t("auth.reset_password_homeserver") + " " + form.server + " " +
                             I18n.t("auth.reset_password_homeserver_notice")
        }
        TextField {
            id: email
            Layout.fillWidth: true
            label: I18n.t("auth.email_label")
            text: form.initialEmail
            field.objectName: "resetEmail"
            inputMethodHints: Qt.ImhEmailCharactersOnly
            errorText: reset.tokenError
            onAccepted: newPassword.forceFieldFocus()
        }
        PasswordField {
            id: newPassword
            Layout.fillWidth: true
            label: I18n.t("auth.new_password_label")
            showLabel: I18n.t("auth.show_password")
            hideLabel: I18n.t("auth.hide_password")
            field.objectName: "resetNewPassword"
            onAccepted: confirm.forceFieldFocus()
        }
        PasswordField {
            id: confirm
            Layout.fillWidth: true
            label: I18n.t("auth.confirm_password_label")
            showLabel: I18n.t("auth.show_password")
            hideLabel: I18n.t("auth.hide_password")
            field.objectName: "resetConfirmPassword"
            field.color: form.mismatch ? Theme.critical : Theme.textPrimary
            onAccepted: form.submit()
        }
        AuthText {
            Layout.fillWidth: true
            visible: text.length > 0
            critical: true
            text: reset.formError
            Accessible.role: Accessible.AlertMessage
        }
        Button {
            objectName: "resetSubmit"
            Layout.fillWidth: true
            kind: "primary"
            text: I18n.t("auth.reset_password")
            enabled: !reset.busy
            onClicked: form.submit()
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: Theme.space1
            AuthText { text: I18n.t("auth.remember_password") }
            LinkButton { text: I18n.t("auth.login_link"); onClicked: Router.navigate("/login") }
        }
    }

    function escapeHtml(s) {
        return String(s).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;")
    }

    Overlay {
        parent: form.Window.contentItem
        shown: reset.busy
        Spinner { anchors.centerIn: parent; size: 40 }
    }

    UIAFlowOverlay {
        parent: form.Window.contentItem
        shown: reset.stage === "email" && !reset.busy
        current: 1
        total: 1
        onCancelled: Router.reload()
        EmailStageDialog {
            anchors.centerIn: parent
            email: reset.email
            state: "sent"
            errorText: reset.stageError
            onContinued: reset.continueReset()
            onCancelled: Router.reload()
        }
    }

    Overlay {
        parent: form.Window.contentItem
        shown: reset.stage === "success"
        Dialog {
            anchors.centerIn: parent
            title: I18n.t("auth.reset_password")
            message: I18n.t("auth.reset_password_success")
            buttons: [
                Button {
                    id: loginButton
                    objectName: "resetSuccessLogin"
                    kind: "primary"
                    text: I18n.t("auth.login_link")
                    onVisibleChanged: if (visible) forceActiveFocus(Qt.TabFocusReason)
                    onClicked: Router.navigate("/login?email=" + encodeURIComponent(reset.email))
                }
            ]
        }
    }
}
