// Appearance: the theme (its one entry, the colour scheme, monochrome) and the page zoom.
import QtQuick
import QtQuick.Layouts
import kit
import Halvion 1.0

SettingsPage {
    id: page
    title: I18n.t("settings.appearance")
    readonly property var modes: ["dark", "light", "system"]
    readonly property var zooms: [75, 90, 100, 125, 150]

    SettingsGroup {
        SettingRow {
            title: I18n.t("settings.theme_name")
            description: I18n.t("settings.more_themes_coming_soon")
            Rectangle {
                implicitWidth: activeText.implicitWidth + 2 * Theme.space2
                implicitHeight: 24
                radius: Theme.radiusInput
                color: Theme.bgSelected
                Accessible.role: Accessible.StaticText
                Accessible.name: I18n.t("settings.theme_name") + ", " + activeText.text
                Text {
                    id: activeText
                    anchors.centerIn: parent
                    text: I18n.t("settings.theme_active")
                    color: Theme.accent
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontCaption
                    font.weight: Theme.weightSemibold
                }
            }
        }
        SettingRow {
            title: I18n.t("settings.color_scheme")
            SegmentedControl {
                objectName: "themeModeChoice"
                accessibleName: I18n.t("settings.color_scheme")
                model: [
                    { text: I18n.t("settings.theme_dark"), icon: "moon" },
                    { text: I18n.t("settings.theme_light"), icon: "sun" },
                    { text: I18n.t("settings.theme_system"), icon: "monitor" }
                ]
                currentIndex: Math.max(0, page.modes.indexOf(SettingsStore.themeMode))
                onActivated: (index) => SettingsStore.setSetting("themeMode", page.modes[index])
            }
        }
        SettingSwitch {
            setting: "monochromeMode"
            title: I18n.t("settings.monochrome")
            description: I18n.t("settings.monochrome_description")
        }
    }
    SettingsGroup {
        title: I18n.t("settings.zoom")
        SettingRow {
            title: I18n.t("settings.page_zoom")
            description: I18n.t("settings.page_zoom_description")
            SegmentedControl {
                objectName: "pageZoomChoice"
                accessibleName: I18n.t("settings.page_zoom")
                model: page.zooms.map((z) => z + "%")
                currentIndex: Math.max(0, page.zooms.indexOf(SettingsStore.pageZoom))
                onActivated: (index) => SettingsStore.setSetting("pageZoom", page.zooms[index])
            }
        }
    }
}
