// An app asks to decrypt or to sign: the operation, the room and the payload size, and a
// warning; nothing is decrypted or signed unless Allow answers this very request. One request
// at a time from the app's queue.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvion 1.0
import kit

Popup {
    id: popup
    // The crypto service's DialogQueue of confirmations.
    property QtObject queue
    readonly property var request: queue ? queue.current : ({})
    readonly property bool decrypting: request.operation === "decrypt"

    objectName: "cryptoConfirmDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(400, (parent ? parent.width : 400) * 0.9)
    visible: queue !== null && queue.active
    modal: true
    focus: true
    padding: 0
    background: null
    closePolicy: Popup.NoAutoClose
    Overlay.modal: Rectangle { color: "#80000000" }
    onOpened: denyButton.forceActiveFocus()

    contentItem: Dialog {
        title: I18n.t(popup.decrypting ? "hvsys.decrypt_data" : "hvsys.sign_data")
        message: popup.request.appName || ""
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: box.implicitHeight + 2 * Theme.space3
            radius: Theme.radiusCard
            color: Theme.bgSurface
            Accessible.role: Accessible.StaticText
            Accessible.name: description.text
            ColumnLayout {
                id: box
                anchors.fill: parent
                anchors.margins: Theme.space3
                spacing: Theme.space1
                Text {
                    id: description
                    Layout.fillWidth: true
                    text: I18n.t(popup.decrypting ? "hvsys.decrypt_data_desc" : "hvsys.sign_data_desc")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.textPrimary
                    font.pixelSize: Theme.fontBody
                }
                Text {
                    Layout.fillWidth: true
                    visible: !!popup.request.roomId
                    text: I18n.t("hvsys.crypto_room", { roomId: popup.request.roomId || "" })
                    textFormat: Text.PlainText
                    wrapMode: Text.WrapAnywhere
                    color: Theme.textSecondary
                    font.pixelSize: Theme.fontSecondary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Text {
                    Layout.fillWidth: true
                    visible: (popup.request.size || 0) > 0
                    text: I18n.t("hvsys.crypto_payload", { size: popup.request.sizeText || "" })
                    textFormat: Text.PlainText
                    color: Theme.textSecondary
                    font.pixelSize: Theme.fontSecondary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
        Text {
            Layout.fillWidth: true
            text: I18n.t("hvsys.sensitive_action_warning")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.critical
            font.pixelSize: Theme.fontSecondary
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
        buttons: [
            Button {
                id: denyButton
                kind: "secondary"
                text: I18n.t("common.deny")
                onClicked: popup.queue.answer(false)
            },
            Button {
                objectName: "allowButton"
                kind: "primary"
                text: I18n.t("common.allow")
                onClicked: popup.queue.answer(true)
            }
        ]
    }
}
