// An app's own confirmation: its title, the app's name, its text in a tinted box, and cancel
// and confirm buttons with the app's labels. One at a time from the app's queue.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvion 1.0
import kit

Popup {
    id: popup
    property QtObject queue
    readonly property var request: queue ? queue.current : ({})

    objectName: "clientModalDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(420, (parent ? parent.width : 420) * 0.9)
    visible: queue !== null && queue.active
    modal: true
    focus: true
    padding: 0
    background: null
    closePolicy: Popup.NoAutoClose
    Overlay.modal: Rectangle { color: "#80000000" }
    onOpened: cancelButton.forceActiveFocus()

    contentItem: Dialog {
        title: popup.request.title || ""
        message: popup.request.appName || ""
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: content.implicitHeight + 2 * Theme.space3
            radius: Theme.radiusCard
            color: Theme.bgSurface
            Text {
                id: content
                anchors.fill: parent
                anchors.margins: Theme.space3
                text: popup.request.content || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.textPrimary
                font.pixelSize: Theme.fontBody
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
        buttons: [
            Button {
                id: cancelButton
                kind: "secondary"
                text: popup.request.cancelText || I18n.t("common.cancel")
                onClicked: popup.queue.answer(false)
            },
            Button {
                kind: popup.request.danger === true ? "danger" : "primary"
                text: popup.request.confirmText || I18n.t("common.confirm")
                onClicked: popup.queue.answer(true)
            }
        ]
    }
}
