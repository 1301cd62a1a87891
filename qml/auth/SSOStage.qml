// The single-sign-on stage of in-app authentication: "Continue with SSO" opens the server's
// fallback page in the browser; once it was opened, "Continue" sends the session.
import QtQuick
import QtQuick.Layouts
import Halvion 1.0
import kit

Dialog {
    id: stage
    property ActionUIAState uia
    title: I18n.t("auth.sso_login")
    message: I18n.t("auth.sso_stage_description")
    detail: uia ? uia.errorText : ""
    detailCritical: true

    buttons: [
        Button {
            id: action
            objectName: "uiaSsoContinue"
            kind: "primary"
            enabled: !stage.uia.busy
            busy: stage.uia.busy
            text: stage.uia.ssoOpened ? I18n.t("common.continue") : I18n.t("auth.continue_with_sso")
            Accessible.name: text
            Component.onCompleted: forceActiveFocus(Qt.TabFocusReason)
            onClicked: stage.uia.ssoOpened ? stage.uia.continueSso() : stage.uia.openSso()
        }
    ]
}
