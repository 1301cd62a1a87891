// The icon grid and colour swatches of the folder panels. A click on an icon selects it and a
// second click clears it; one colour is always chosen.
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import kit
import Halvion 1.0

ColumnLayout {
    id: picker
    property string icon
    property string color: "#34c759"
    property bool iconsEnabled: true
    spacing: Theme.space2

    readonly property var icons: [
        { id: "folder", icon: "folder", label: "folders.icon_folder" },
        { id: "folder-open", icon: "folder-open", label: "folders.icon_folder_open" },
        { id: "briefcase", icon: "briefcase", label: "folders.icon_briefcase" },
        { id: "inbox", icon: "inbox", label: "folders.icon_inbox" },
        { id: "book", icon: "book", label: "folders.icon_book" },
        { id: "message", icon: "message-circle", label: "folders.icon_message" },
        { id: "users", icon: "users", label: "folders.icon_users" },
        { id: "home", icon: "house", label: "folders.icon_home" },
        { id: "lightbulb", icon: "lightbulb", label: "folders.icon_lightbulb" },
        { id: "star", icon: "star", label: "folders.icon_star" },
        { id: "heart", icon: "heart", label: "folders.icon_heart" },
        { id: "lock", icon: "lock", label: "folders.icon_lock" },
        { id: "globe", icon: "globe", label: "folders.icon_globe" },
        { id: "gamepad", icon: "gamepad-2", label: "folders.icon_gamepad" },
        { id: "music", icon: "music", label: "folders.icon_music" }
    ]
    readonly property var colors: ["#34c759", "#8e8e93", "#5f6b7a", "#6b7280", "#ff9500",
                                   "#af52de", "#5ac8fa", "#ff2d55", "#ff3b30"]

    Text {
        text: I18n.t("folders.icon_optional")
              + (picker.iconsEnabled ? "" : " (" + I18n.t("common.disabled_with_avatar") + ")")
        color: Theme.textSecondary
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSecondary
        font.weight: Theme.weightMedium
    }
    Flow {
        Layout.fillWidth: true
        spacing: Theme.space2
        Repeater {
            model: picker.icons
            delegate: IconButton {
                required property var modelData
                objectName: "folderIcon-" + modelData.id
                iconName: modelData.icon
                label: I18n.t(modelData.label)
                size: 40
                checkable: true
                enabled: picker.iconsEnabled
                checked: picker.icon === modelData.id
                onClicked: picker.icon = picker.icon === modelData.id ? "" : modelData.id
            }
        }
    }
    Text {
        text: I18n.t("common.color")
        color: Theme.textSecondary
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSecondary
        font.weight: Theme.weightMedium
    }
    Flow {
        Layout.fillWidth: true
        spacing: Theme.space2
        Repeater {
            model: picker.colors
            delegate: T.AbstractButton {
                id: swatch
                required property string modelData
                implicitWidth: 32
                implicitHeight: 32
                focusPolicy: Qt.StrongFocus
                Accessible.role: Accessible.RadioButton
                Accessible.name: modelData
                Accessible.checked: picker.color.toLowerCase() === modelData
                onClicked: picker.color = modelData
                Keys.onSpacePressed: clicked()
                background: Rectangle {
                    radius: width / 2
                    color: swatch.modelData
                    border.width: picker.color.toLowerCase() === swatch.modelData ? 3 : 0
                    border.color: Theme.textPrimary
                    FocusRing { target: swatch; targetRadius: width / 2 }
                }
            }
        }
    }
}
