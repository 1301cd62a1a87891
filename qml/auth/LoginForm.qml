// The password form of "/login" (identifier: user name, full Matrix ID or e-mail), with the
// error line above the fields and the rate-limit countdown on the button; a login token
// handed back by a single-sign-on page is consumed on entry. When the server offers single
// sign-on, one button per identity provider (or one for the server) opens it in the browser.
import QtQuick
import QtQuick.Layouts
import Halvion 1.0
import kit

FocusScope {
    id: form
    property AuthController controller
    property string initialIdentifier
    property string loginToken
    readonly property bool busy: controller.submitState !== "idle"
    readonly property bool waiting: controller.rateLimitSeconds > 0
    implicitHeight: (controller.passwordFlow ? column.implicitHeight : unsupported.implicitHeight)
                    + (controller.ssoFlow ? ssoColumn.implicitHeight + Theme.space3 : 0)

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

    ColumnLayout {
        id: ssoColumn
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        spacing: Theme.space2
        visible: form.controller.ssoFlow

        Repeater {
            objectName: "ssoButtons"
            model: form.controller.identityProviders.length > 0 ? form.controller.identityProviders : [{ id: "", name: "" }]
            Button {
                required property var modelData
                required property int index
                objectName: "ssoButton" + index
                Layout.fillWidth: true
                kind: form.controller.passwordFlow ? "secondary" : "primary"
                enabled: form.controller.ssoState !== "waiting" && form.controller.tokenLogin !== "running"
                text: modelData.name.length > 0 ? I18n.t("auth.sso_sign_in_with", { name: modelData.name })
                                                : I18n.t("auth.continue_with_sso")
                Accessible.name: text
                onClicked: form.controller.startSso(modelData.id)
            }
        }
        AuthText {
            id: ssoError
            Layout.fillWidth: true
            visible: form.controller.ssoState === "failed"
            critical: true
            horizontalAlignment: Text.AlignHCenter
            text: form.controller.ssoError
            Accessible.role: Accessible.AlertMessage
        }
    }

    AuthText {
        id: unsupported
        anchors.left: parent.left
        anchors.right: parent.right
        // With single sign-on there is still a way in, so no "unsupported" line then.
        visible: !form.controller.passwordFlow && !form.controller.ssoFlow
        critical: true
        horizontalAlignment: Text.AlignHCenter
        text: I18n.t("auth.password_login_unsupported", { server: form.controller.server })
    }

    // Waiting for the browser to come back from the SSO page.
    Overlay {
        parent: form.Window.contentItem
        shown: form.controller.ssoState === "waiting"
        ColumnLayout {
            anchors.centerIn: parent
            spacing: Theme.space4
            Spinner { Layout.alignment: Qt.AlignHCenter; size: 40 }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: I18n.t("auth.sso_waiting")
                color: Theme.colorOnAccent
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Button {
                objectName: "ssoCancel"
                Layout.alignment: Qt.AlignHCenter
                kind: "secondary"
                text: I18n.t("common.cancel")
                Accessible.name: text
                onVisibleChanged: if (visible) forceActiveFocus(Qt.TabFocusReason)
                onClicked: form.controller.cancelSso()
            }
        }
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
                    onClicked: {
                        form.controller.dismissTokenLoginError()
                        Router.navigate("/login")
                    }
                }
            ]
        }
    }
}
