// The password form of "/login" (identifier: user name, full Matrix ID or e-mail), with the
// error line above the fields and the rate-limit countdown on the button; a login token
// handed back by a single-sign-on page is consumed on entry.
import QtQuick
import QtQuick.Layouts
import Halvion 1.0
import "../kit"

FocusScope {
    id: form
    property var controller
    property string initialIdentifier
    property string loginToken
    readonly property bool busy: controller.submitState !== "idle"
    readonly property bool waiting: controller.rateLimitSeconds > 0
    implicitHeight: column.implicitHeight

    Component.onCompleted: {
        if (controller.tokenFlow && loginToken.length > 0)
            controller.startTokenLogin(loginToken)
        identifier.forceFieldFocus()
    }
    onLoginTokenChanged: if (controller.tokenFlow && loginToken.length > 0) controller.startTokenLogin(loginToken)

    function submit() {
        if (controller.canSubmit(identifier.text, password.text))
            controller.signIn(identifier.text, password.text)
    }

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: Theme.space3
        visible: form.controller.passwordFlow

        AuthText {
            id: errorLine
            Layout.fillWidth: true
            visible: text.length > 0
            critical: true
            text: form.controller.errorText
            Accessible.role: Accessible.AlertMessage
        }

        TextField {
            id: identifier
            Layout.fillWidth: true
            label: I18n.t("auth.username_label")
            placeholderText: I18n.t("auth.username_placeholder")
            text: form.initialIdentifier
            field.objectName: "loginIdentifier"
            inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
            onAccepted: password.forceFieldFocus()
        }
        PasswordField {
            id: password
            Layout.fillWidth: true
            label: I18n.t("auth.password_label")
            placeholderText: I18n.t("auth.password_placeholder")
            showLabel: I18n.t("auth.show_password")
            hideLabel: I18n.t("auth.hide_password")
            field.objectName: "loginPassword"
            onAccepted: form.submit()
        }
        Button {
            id: submitButton
            objectName: "loginSubmit"
            Layout.fillWidth: true
            kind: "primary"
            enabled: !form.waiting && !form.busy && identifier.text.trim().length > 0 && password.text.length > 0
            busy: form.busy
            text: form.waiting ? I18n.t("auth.try_again_in", { seconds: form.controller.rateLimitSeconds })
                  : form.controller.submitState === "signing_in" ? I18n.t("auth.signing_in")
                  : form.controller.submitState === "redirecting" ? I18n.t("auth.redirecting")
                  : I18n.t("auth.sign_in")
            // The spinner hides the label; screen readers still hear the state.
            Accessible.name: text
            onClicked: form.submit()
        }
        LinkButton {
            Layout.alignment: Qt.AlignHCenter
            text: I18n.t("auth.forgot_password")
            onClicked: Router.navigate("/reset-password" + (identifier.text.indexOf("@") > 0 && identifier.text[0] !== "@"
                                                            ? "?email=" + encodeURIComponent(identifier.text.trim()) : ""))
        }
    }

    AuthText {
        anchors.left: parent.left
        anchors.right: parent.right
        visible: !form.controller.passwordFlow
        critical: true
        horizontalAlignment: Text.AlignHCenter
        text: I18n.t("auth.password_login_unsupported", { server: form.controller.server })
    }

    // Token login: a full-window spinner while it runs, a critical box when it failed.
    Overlay {
        parent: form.Window.contentItem
        shown: form.controller.tokenLogin === "running"
        Spinner { anchors.centerIn: parent; size: 40 }
    }
    Overlay {
        parent: form.Window.contentItem
        shown: form.controller.tokenLogin === "error"
        Dialog {
            anchors.centerIn: parent
            title: I18n.t("auth.token_login")
            detail: form.controller.tokenLoginError
            detailCritical: true
            buttons: [
                Button {
                    kind: "secondary"
                    text: I18n.t("common.close")
                    onClicked: Router.navigate("/login")
                }
            ]
        }
    }
}
