// Data and Storage: what this profile takes on disk, clearing the downloaded media, and the
// full reset of the sync cache ("Clear Cache and Reload").
import QtQuick
import QtQuick.Layouts
import kit
import Halvion 1.0

SettingsPage {
    id: page
    property AccountSettings account
    property bool cleared: false
    // The account menu's reset: the sync cache goes and the messenger starts again.
    signal clearCacheAndReloadRequested()
    title: I18n.t("settings.data_and_storage")
    Component.onCompleted: if (account) account.refreshStorage()

    Timer {
        id: clearedTimer
        interval: 3000
        onTriggered: page.cleared = false
    }

    SettingsGroup {
        visible: !!page.account && page.account.storageKnown
        title: I18n.t("settings.storage_usage")
        ColumnLayout {
            Layout.fillWidth: true
            Layout.topMargin: Theme.space3
            Layout.bottomMargin: Theme.space3
            spacing: Theme.space2
            Text {
                objectName: "storageUsage"
                text: page.account ? page.account.storageText : ""
                color: Theme.textPrimary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                Accessible.role: Accessible.StaticText
                Accessible.name: I18n.t("settings.storage_usage") + ": " + text
            }
            Rectangle {
                Layout.fillWidth: true
                height: 6
                radius: 3
                color: Theme.bgHover
                Accessible.role: Accessible.ProgressBar
                Accessible.name: I18n.t("settings.storage_usage")
                Rectangle {
                    width: parent.width * (page.account ? page.account.storagePercent : 0) / 100
                    height: parent.height
                    radius: 3
                    color: Theme.accent
                }
            }
        }
    }
    SettingsGroup {
        SettingRow {
            title: I18n.t("settings.clear_cache")
            description: I18n.t("settings.clear_cached_network_resources_without")
            Button {
                objectName: "clearMediaCache"
                kind: "secondary"
                text: page.cleared ? I18n.t("settings.cache_cleared") : I18n.t("settings.clear")
                Accessible.name: text
                onClicked: {
                    if (!page.account) return
                    page.account.clearCache()
                    page.cleared = true
                    clearedTimer.restart()
                }
            }
        }
        SettingRow {
            title: I18n.t("common.clear_cache_and_reload")
            description: I18n.t("settings.clear_cache_and_reload_description")
            Button {
                objectName: "clearCacheAndReload"
                kind: "secondary"
                text: I18n.t("settings.reload")
                Accessible.name: I18n.t("common.clear_cache_and_reload")
                onClicked: page.clearCacheAndReloadRequested()
            }
        }
    }
}
