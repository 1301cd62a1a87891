// About: name and version, "Check for updates", the privacy statements, the service's
// addresses and the maker, and the About dialog.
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
    // Nothing is asked of the release server until "Check for updates".
    UpdateService { id: updates }
    readonly property int downloadPercent: updates.total > 0 ? Math.round(100 * updates.received / updates.total) : 0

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
        objectName: "updatesGroup"
        title: I18n.t("updates.title")
        SettingRow {
            title: I18n.t("updates.check_for_updates")
            description: updates.state === "checking" ? I18n.t("updates.checking")
                : updates.state === "up-to-date" ? I18n.t("updates.up_to_date")
                : updates.state === "available" ? I18n.t("updates.available", { version: updates.availableVersion })
                : updates.state === "downloading" ? I18n.t("updates.downloading", { percent: page.downloadPercent })
                : updates.state === "ready" ? I18n.t("updates.ready", { version: updates.availableVersion })
                : updates.state === "error" ? updates.errorText
                : I18n.t("updates.current", { version: updates.currentVersion })
            Accessible.role: Accessible.StaticText
            Accessible.name: title
            Accessible.description: description
            Button {
                objectName: "checkForUpdates"
                visible: updates.state !== "available" && updates.state !== "downloading"
                kind: "secondary"
                text: I18n.t("updates.check")
                busy: updates.state === "checking"
                Accessible.name: I18n.t("updates.check_for_updates")
                onClicked: if (!busy) updates.check()
            }
            Button {
                objectName: "downloadUpdate"
                visible: updates.state === "available" || updates.state === "downloading"
                kind: "primary"
                text: I18n.t("updates.download")
                busy: updates.state === "downloading"
                onClicked: if (!busy) updates.download()
            }
        }
        Rectangle {
            visible: updates.state === "downloading"
            Layout.fillWidth: true
            Layout.bottomMargin: Theme.space3
            height: 6
            radius: 3
            color: Theme.bgHover
            Accessible.role: Accessible.ProgressBar
            Accessible.name: I18n.t("updates.download")
            Rectangle {
                width: parent.width * page.downloadPercent / 100
                height: parent.height
                radius: 3
                color: Theme.accent
            }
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
