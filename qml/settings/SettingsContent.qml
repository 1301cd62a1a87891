// The chosen settings section in the main column; without a choice, a hint to pick one.
import QtQuick
import kit
import Halvion 1.0

Item {
    id: settingsRoot
    property NavigationStore navigation
    property MatrixClient client
    readonly property AccountSettings account: accountSettings
    // The reset of the sync cache, from Data and Storage.
    signal clearCacheAndReloadRequested()
    // The display name or picture changed on the server.
    signal profileSaved()

    AccountSettings {
        id: accountSettings
        client: settingsRoot.client
        onProfileSaved: settingsRoot.profileSaved()
    }

    readonly property string section: navigation ? navigation.selectedSettingsSection : ""
    readonly property var pages: ({
        "general": generalPage,
        "appearance": appearancePage,
        "notifications": notificationsPage,
        "privacy": privacyPage,
        "data-storage": dataPage,
        "devices": devicesPage,
        "security": securityPage,
        "about": aboutPage,
        "edit-profile": profilePage
    })
    readonly property alias currentPage: loader.item

    Rectangle { anchors.fill: parent; color: Theme.bgSurface }

    Loader {
        id: loader
        anchors.fill: parent
        focus: true
        sourceComponent: settingsRoot.pages[settingsRoot.section] || null
        onLoaded: item.navigation = Qt.binding(() => settingsRoot.navigation)
    }
    EmptyState {
        objectName: "settingsEmpty"
        anchors.centerIn: parent
        visible: !loader.item
        iconName: "settings"
        title: I18n.t("settings.select_a_section")
        hint: I18n.t("settings.choose_a_settings_section_from")
    }

    Component { id: generalPage; GeneralSettings {} }
    Component { id: appearancePage; AppearanceSettings {} }
    Component { id: notificationsPage; NotificationSettings {} }
    Component { id: privacyPage; PrivacySettings { account: settingsRoot.account } }
    Component {
        id: dataPage
        DataStorageSettings {
            account: settingsRoot.account
            onClearCacheAndReloadRequested: settingsRoot.clearCacheAndReloadRequested()
        }
    }
    Component {
        id: devicesPage
        EmbeddedPage {
            title: I18n.t("settings.devices")
            fileName: "DevicesPage.qml"
            account: settingsRoot.account
            client: settingsRoot.client
        }
    }
    Component {
        id: securityPage
        EmbeddedPage {
            title: I18n.t("settings.security")
            fileName: "SecurityPage.qml"
            account: settingsRoot.account
            client: settingsRoot.client
            above: keyLocation
        }
    }
    Component {
        id: keyLocation
        SettingsGroup {
            SettingRow {
                objectName: "storageKeyLocation"
                title: I18n.t("settings.storage_key")
                description: SecurityStatus.keyLocation === "keyring" ? I18n.t("settings.storage_key_keyring")
                    : SecurityStatus.keyLocation === "file" ? I18n.t("settings.storage_key_file")
                    : I18n.t("settings.storage_key_unknown")
                Accessible.role: Accessible.StaticText
                Accessible.name: title + ": " + description
            }
        }
    }
    Component { id: aboutPage; AboutSettings { account: settingsRoot.account } }
    Component { id: profilePage; EditProfile { account: settingsRoot.account } }
}
