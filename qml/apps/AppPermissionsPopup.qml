// The running app's declared permissions, each with its risk and whether the app holds it; the
// user allows or withdraws each one here. A withdrawn permission stays withdrawn: the app can
// only ask again through its prompt.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvion 1.0
import kit

Popup {
    id: popup
    // The app's HVSysRuntime.
    property QtObject runtime
    property var rows: []
    function reload() { rows = runtime ? runtime.permissionList() : [] }

    objectName: "appPermissions"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(400, (parent ? parent.width : 400) * 0.9)
    modal: true
    focus: true
    padding: 0
    background: null
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    Overlay.modal: Rectangle { color: "#80000000" }
    onAboutToShow: reload()
    Connections {
        target: popup.runtime
        function onContextChanged() { if (popup.opened) popup.reload() }
    }

    contentItem: Dialog {
        title: I18n.t("hvsys.app_permissions")
        message: popup.runtime ? popup.runtime.appName : ""
        Text {
            visible: popup.rows.length === 0
            text: I18n.t("appstore.no_permissions_requested")
            color: Theme.textMuted
            font.pixelSize: Theme.fontSecondary
        }
        Repeater {
            model: popup.rows
            delegate: ColumnLayout {
                id: line
                required property var modelData
                required property int index
                readonly property bool firstOfCategory: index === 0 || popup.rows[index - 1].category !== modelData.category
                Layout.fillWidth: true
                spacing: Theme.space1
                Text {
                    visible: line.firstOfCategory && line.modelData.categoryLabel !== ""
                    Layout.topMargin: line.index === 0 ? 0 : Theme.space2
                    text: line.modelData.categoryLabel
                    color: Theme.textMuted
                    font.pixelSize: Theme.fontCaption
                    font.weight: Theme.weightSemibold
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: Theme.space2
                    Rectangle { width: 8; height: 8; radius: 4; color: line.modelData.riskColour }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        Text {
                            text: line.modelData.name
                            textFormat: Text.PlainText
                            color: Theme.textPrimary
                            font.pixelSize: Theme.fontBody
                        }
                        Text {
                            Layout.fillWidth: true
                            text: line.modelData.known ? line.modelData.description : I18n.t("hvsys.unknown_permission")
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: Theme.textSecondary
                            font.pixelSize: Theme.fontCaption
                        }
                    }
                    Switch {
                        checked: line.modelData.held
                        Accessible.name: line.modelData.name
                        onToggled: popup.runtime.setPermissionAllowed(line.modelData.id, checked)
                    }
                }
            }
        }
        buttons: [
            Button {
                kind: "secondary"
                text: I18n.t("hvsys.reset_permissions")
                onClicked: popup.runtime.resetPermissions()
            },
            Button {
                kind: "secondary"
                text: I18n.t("common.close")
                onClicked: popup.close()
            }
        ]
    }
}
