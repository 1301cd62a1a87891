// The list column of the settings: who is signed in (opens the profile editor), the sections
// in their order, and "Log Out".
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import kit
import Halvion 1.0

Rectangle {
    id: menu
    property NavigationStore navigation
    property string userName
    property string userId
    property string userAvatar
    signal logoutRequested()

    readonly property string selected: navigation ? navigation.selectedSettingsSection : ""
    // A name that begins with "@" is the server echoing the user ID: none, then.
    readonly property string shownName: userName.length > 0 && userName.charAt(0) !== "@" ? userName
        : userId.replace(/^@/, "").split(":")[0]
    readonly property var sections: [
        { id: "general", key: "settings.general", icon: "settings" },
        { id: "appearance", key: "settings.appearance", icon: "sun" },
        { id: "notifications", key: "settings.notifications_and_sounds", icon: "bell" },
        { id: "privacy", key: "settings.privacy_and_security", icon: "shield" },
        { id: "data-storage", key: "settings.data_and_storage", icon: "archive" },
        { id: "devices", key: "settings.devices", icon: "monitor" },
        { id: "security", key: "settings.security", icon: "key" },
        { id: "about", key: "settings.about", icon: "info" }
    ]
    color: Theme.bgSurface
    Accessible.role: Accessible.Pane
    Accessible.name: I18n.t("nav.settings")

    component Entry: T.AbstractButton {
        id: entry
        property string iconName
        property bool current: false
        property bool danger: false
        Layout.fillWidth: true
        implicitHeight: 40
        focusPolicy: Qt.StrongFocus
        hoverEnabled: true
        Accessible.role: Accessible.Button
        Accessible.name: text
        Accessible.selected: current
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        background: Rectangle {
            radius: Theme.radiusInput
            color: entry.current ? Theme.bgSelected : entry.hovered ? Theme.bgHover : "transparent"
            FocusRing { target: entry; targetRadius: Theme.radiusInput }
        }
        contentItem: RowLayout {
            spacing: Theme.space3
            Icon {
                Layout.leftMargin: Theme.space3
                name: entry.iconName
                size: 18
                color: entry.danger ? Theme.critical : entry.current ? Theme.accent : Theme.textSecondary
            }
            Text {
                Layout.fillWidth: true
                text: entry.text
                color: entry.danger ? Theme.critical : Theme.textPrimary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                font.weight: entry.current ? Theme.weightSemibold : Theme.weightRegular
                elide: Text.ElideRight
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Theme.space3
        spacing: Theme.space1

        Text {
            Layout.leftMargin: Theme.space2
            Layout.topMargin: Theme.space2
            Layout.bottomMargin: Theme.space2
            text: I18n.t("nav.settings")
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSection
            font.weight: Theme.weightSemibold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        T.AbstractButton {
            id: who
            objectName: "settingsProfileHeader"
            Layout.fillWidth: true
            Layout.bottomMargin: Theme.space2
            implicitHeight: 64
            focusPolicy: Qt.StrongFocus
            hoverEnabled: true
            Accessible.role: Accessible.Button
            Accessible.name: I18n.t("profile.edit_profile")
            Accessible.description: menu.shownName
            Accessible.selected: menu.selected === "edit-profile"
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: menu.navigation.selectSettingsSection("edit-profile")
            background: Rectangle {
                radius: Theme.radiusCard
                color: menu.selected === "edit-profile" ? Theme.bgSelected : who.hovered ? Theme.bgHover : Theme.bgElevated
                border.width: Theme.elevatedBorder ? 1 : 0
                border.color: Theme.border
                FocusRing { target: who; targetRadius: Theme.radiusCard }
            }
            contentItem: RowLayout {
                spacing: Theme.space3
                Avatar {
                    Layout.leftMargin: Theme.space3
                    size: 40
                    name: menu.shownName
                    seed: menu.userId
                    source: menu.userAvatar
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        Layout.fillWidth: true
                        text: menu.shownName
                        textFormat: Text.PlainText
                        color: Theme.textPrimary
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontBody
                        font.weight: Theme.weightSemibold
                        elide: Text.ElideRight
                    }
                    Text {
                        Layout.fillWidth: true
                        text: menu.userId
                        textFormat: Text.PlainText
                        color: Theme.textSecondary
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSecondary
                        elide: Text.ElideMiddle
                    }
                }
            }
        }
        Repeater {
            model: menu.sections
            Entry {
                required property var modelData
                objectName: "settingsEntry_" + modelData.id
                text: I18n.t(modelData.key)
                iconName: modelData.icon
                current: menu.selected === modelData.id
                onClicked: menu.navigation.selectSettingsSection(modelData.id)
            }
        }
        Item { Layout.fillHeight: true }
        Entry {
            objectName: "settingsLogout"
            text: I18n.t("profile.log_out")
            iconName: "log-out"
            danger: true
            onClicked: menu.logoutRequested()
        }
    }
}
