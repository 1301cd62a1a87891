// About: name and version, the privacy statements, the service's addresses and the maker, and
// the About dialog.
import QtQuick
import QtQuick.Layouts
import kit
import auth
import Halvion 1.0

SettingsPage {
    id: page
    property AccountSettings account
    title: I18n.t("settings.about")
    AboutInfo { id: info }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.space2
        ProductMark { Layout.alignment: Qt.AlignHCenter; size: 64 }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: info.name
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSection
            font.weight: Theme.weightSemibold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            objectName: "aboutVersion"
            Layout.alignment: Qt.AlignHCenter
            text: "v" + info.version
            color: Theme.textSecondary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSecondary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: I18n.t("settings.secure_matrix_messenger_with_end")
            color: Theme.textSecondary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            wrapMode: Text.Wrap
        }
        Button {
            objectName: "openAboutDialog"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: Theme.space2
            kind: "secondary"
            text: I18n.t("settings.about_halvion")
            onClicked: aboutDialog.open()
        }
    }
    SettingsGroup {
        title: I18n.t("settings.privacy")
        SettingRow {
            title: I18n.t("settings.your_privacy_is_our_priority")
        }
        Repeater {
            model: [
                ["settings.end_to_end_encryption_e2ee", "settings.all_messages_are_encrypted_only"],
                ["settings.no_logging", "settings.we_do_not_store_ip"],
                ["settings.zero_knowledge_architecture", "settings.data_is_encrypted_on_the"],
                ["settings.no_tracking", "settings.no_analytics_ads_or_data"]
            ]
            SettingRow {
                required property var modelData
                title: I18n.t(modelData[0])
                description: I18n.t(modelData[1])
            }
        }
    }
    SettingsGroup {
        title: I18n.t("settings.ecosystem")
        Repeater {
            model: [
                [I18n.t("settings.landing_page"), info.landingUrl],
                [I18n.t("settings.hv_core_server"), info.hvCoreUrl],
                [I18n.t("settings.client_downloads"), info.clientsUrl]
            ]
            SettingRow {
                required property var modelData
                title: modelData[0]
                description: modelData[1]
                IconButton {
                    iconName: "external-link"
                    label: modelData[0]
                    onClicked: Qt.openUrlExternally(modelData[1])
                }
            }
        }
    }
    SettingsGroup {
        title: I18n.t("settings.developer")
        SettingRow {
            title: I18n.t("settings.maker_site")
            description: info.developerUrl
            IconButton {
                iconName: "external-link"
                label: I18n.t("settings.maker_site")
                onClicked: Qt.openUrlExternally(info.developerUrl)
            }
        }
    }

    AboutDialog {
        id: aboutDialog
        server: page.account ? page.account.serverName : ""
        serverUrl: page.account ? page.account.homeserverUrl : ""
        hubUrl: info.hubUrl
    }
}
