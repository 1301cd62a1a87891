// The permission an app asks for at run time, one request at a time from its queue: the
// permission's name and description with a dot of its risk colour; high and critical risks add
// a warning and draw Allow in the danger style.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvion 1.0
import kit

Popup {
    id: popup
    // The app's DialogQueue of permission requests.
    property QtObject queue
    readonly property var request: queue ? queue.current : ({})

    objectName: "permissionDialog"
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
        title: I18n.t("hvsys.permission_request")
        message: popup.request.appName || ""
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: box.implicitHeight + 2 * Theme.space3
            radius: Theme.radiusCard
            color: Theme.bgSurface
            Accessible.role: Accessible.StaticText
            Accessible.name: (popup.request.name || "") + ": " + (popup.request.known ? popup.request.description : I18n.t("hvsys.unknown_permission"))
            RowLayout {
                id: box
                anchors.fill: parent
                anchors.margins: Theme.space3
                spacing: Theme.space3
                Rectangle {
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 5
                    width: 10; height: 10; radius: 5
                    color: popup.request.riskColour || Theme.critical
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        Layout.fillWidth: true
                        text: popup.request.name || ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Theme.textPrimary
                        font.pixelSize: Theme.fontBody
                        font.weight: Theme.weightSemibold
                    }
                    Text {
                        Layout.fillWidth: true
                        text: popup.request.known ? popup.request.description : I18n.t("hvsys.unknown_permission")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Theme.textSecondary
                        font.pixelSize: Theme.fontSecondary
                    }
                }
            }
        }
        Text {
            objectName: "highRiskWarning"
            Layout.fillWidth: true
            visible: popup.request.highRisk === true
            text: I18n.t("hvsys.high_risk_permission_warning")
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
                kind: popup.request.highRisk === true ? "danger" : "primary"
                text: I18n.t("common.allow")
                onClicked: popup.queue.answer(true)
            }
        ]
    }
}
