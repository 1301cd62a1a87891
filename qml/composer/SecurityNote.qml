// A short explanation in a dialog of what the recovery key is for ("recovery-key") or what an
// unverified device means ("device"), for the triggers whose real forms are not built yet.
import QtQuick
import QtQuick.Controls
import Halvion 1.0
import kit

Popup {
    id: note
    property string kind: "recovery-key"
    objectName: "securityNote"
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    padding: 0
    background: null
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    // Assistive technology meets the popup's own frame first: it carries the popup's name.
    Component.onCompleted: contentItem.parent.Accessible.name = Qt.binding(() => note.kind === "device" ? I18n.t("verification.about_title") : I18n.t("recovery_key.about_title"))

    function show(which) {
        kind = which
        open()
    }
    onOpened: closeButton.forceActiveFocus()

    contentItem: Dialog {
        objectName: "securityNoteDialog"
        title: note.kind === "device" ? I18n.t("verification.about_title") : I18n.t("recovery_key.about_title")
        message: note.kind === "device"
            ? I18n.t("verification.about_text") + "\n\n" + I18n.t("verification.about_later")
            : I18n.t("recovery_key.about_text") + "\n\n" + I18n.t("recovery_key.about_later")
        buttons: [
            Button {
                id: closeButton
                objectName: "securityNoteClose"
                kind: "primary"
                text: I18n.t("common.close")
                onClicked: note.close()
            }
        ]
    }
}
