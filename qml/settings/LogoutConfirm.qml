// "Log out?" in a danger-styled dialog. Once confirmed it shows progress and cannot be
// cancelled; the page reloads when the sign-out is done.
import QtQuick
import QtQuick.Controls
import kit
import Halvion 1.0

Popup {
    id: confirm
    objectName: "logoutConfirm"
    // A sign-out runs.
    property bool loggingOut: false
    signal confirmed()

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    padding: 0
    background: null
    closePolicy: loggingOut ? Popup.NoAutoClose : (Popup.CloseOnEscape | Popup.CloseOnPressOutside)
    onOpened: cancelButton.forceActiveFocus()
    // Assistive technology meets the popup's own frame first: it carries the popup's name.
    Component.onCompleted: contentItem.parent.Accessible.name = Qt.binding(() => I18n.t("profile.logout_confirm_title"))
    contentItem: Dialog {
        objectName: "logoutConfirmDialog"
        title: I18n.t("profile.logout_confirm_title")
        message: I18n.t("profile.logout_confirm_description")
        buttons: [
            Button {
                id: cancelButton
                objectName: "logoutCancel"
                kind: "secondary"
                text: I18n.t("common.cancel")
                enabled: !confirm.loggingOut
                onClicked: confirm.close()
            },
            Button {
                objectName: "logoutConfirmButton"
                kind: "danger"
                text: I18n.t("profile.logout")
                busy: confirm.loggingOut
                onClicked: {
                    if (confirm.loggingOut) return
                    confirm.loggingOut = true
                    confirm.confirmed()
                }
            }
        ]
    }
}
