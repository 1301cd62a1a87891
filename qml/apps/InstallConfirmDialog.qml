// Asks before an app is installed: its name, the provider line for provider apps, the
// permissions its catalogue entry requests grouped by category with a dot of each one's risk
// colour, and its developer. Installing grants exactly the permissions listed here.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvion 1.0
import kit

Popup {
    id: popup
    // The catalogue entry ({id, name, author, type, …}) and its grouped permissions.
    property var entry: ({})
    property var groups: []
    property bool installing: false
    signal confirmed(string appId)

    objectName: "installConfirmDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(380, (parent ? parent.width : 380) * 0.9)
    modal: true
    focus: true
    padding: 0
    background: null
    closePolicy: installing ? Popup.NoAutoClose : Popup.CloseOnEscape
    Overlay.modal: Rectangle { color: "#80000000" }
    onOpened: cancelButton.forceActiveFocus()

    function categoryLabel(category) {
        switch (category) {
        case "user": return I18n.t("appstore.permission_category_user")
        case "network": return I18n.t("appstore.permission_category_network")
        case "storage": return I18n.t("appstore.permission_category_storage")
        case "matrix": return I18n.t("appstore.permission_category_matrix")
        case "crypto": return I18n.t("appstore.permission_category_crypto")
        case "ui": return I18n.t("appstore.permission_category_ui")
        case "system": return I18n.t("appstore.permission_category_system")
        default: return I18n.t("appstore.permission_category_client")
        }
    }

    contentItem: Dialog {
        title: I18n.t("appstore.install_confirmation")
        message: popup.entry.name || ""
        Text {
            Layout.fillWidth: true
            visible: popup.entry.type === "provider"
            text: I18n.t("appstore.provider_description")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.accent
            font.pixelSize: Theme.fontSecondary
            font.weight: Theme.weightSemibold
        }
        Text {
            text: I18n.t("appstore.requested_permissions")
            color: Theme.textPrimary
            font.pixelSize: Theme.fontSecondary
            font.weight: Theme.weightSemibold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            visible: popup.groups.length === 0
            text: I18n.t("appstore.no_permissions_requested")
            color: Theme.textMuted
            font.pixelSize: Theme.fontSecondary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(groupColumn.implicitHeight, (popup.parent ? popup.parent.height : 600) / 2)
            visible: popup.groups.length > 0
            clip: true
            ColumnLayout {
                id: groupColumn
                width: parent.width
                spacing: Theme.space3
                Repeater {
                    model: popup.groups
                    delegate: ColumnLayout {
                        id: group
                        required property var modelData
                        Layout.fillWidth: true
                        spacing: Theme.space1
                        Accessible.role: Accessible.List
                        Accessible.name: popup.categoryLabel(modelData.category)
                        RowLayout {
                            spacing: Theme.space2
                            Icon { name: group.modelData.icon; size: 16; color: Theme.textSecondary }
                            Text {
                                text: popup.categoryLabel(group.modelData.category)
                                color: Theme.textSecondary
                                font.pixelSize: Theme.fontSecondary
                                font.weight: Theme.weightSemibold
                            }
                        }
                        Repeater {
                            model: group.modelData.permissions
                            delegate: RowLayout {
                                id: line
                                required property var modelData
                                Layout.leftMargin: Theme.space6
                                spacing: Theme.space2
                                Accessible.role: Accessible.ListItem
                                Accessible.name: modelData.name
                                Rectangle { width: 8; height: 8; radius: 4; color: line.modelData.riskColour }
                                Text {
                                    text: line.modelData.name
                                    color: Theme.textPrimary
                                    font.pixelSize: Theme.fontSecondary
                                }
                            }
                        }
                    }
                }
            }
        }
        Text {
            Layout.fillWidth: true
            text: I18n.t("appstore.developer") + ": " + (popup.entry.author || "")
            color: Theme.textMuted
            font.pixelSize: Theme.fontCaption
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        buttons: [
            Button {
                id: cancelButton
                kind: "secondary"
                enabled: !popup.installing
                text: I18n.t("common.cancel")
                onClicked: popup.close()
            },
            Button {
                objectName: "installConfirm"
                text: I18n.t("appstore.install")
                busy: popup.installing
                onClicked: {
                    popup.confirmed(popup.entry.id)
                    popup.close()
                }
            }
        ]
    }
}
