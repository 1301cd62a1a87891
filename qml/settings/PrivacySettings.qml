// Privacy and Security: what others see of this user, and the users they blocked.
import QtQuick
import QtQuick.Layouts
import kit
import Halvion 1.0

SettingsPage {
    id: page
    property AccountSettings account
    title: I18n.t("settings.privacy_and_security")
    readonly property var blocked: account ? account.blockedUsers : []

    SettingsGroup {
        title: I18n.t("settings.visibility")
        SettingSwitch {
            setting: "sharePresence"
            title: I18n.t("settings.share_presence")
            description: I18n.t("settings.let_others_see_when_youre")
            apply: function(on) {
                if (page.account) page.account.setSharePresence(on)
                else SettingsStore.setSetting("sharePresence", on)
            }
        }
        SettingSwitch {
            setting: "showTypingIndicator"
            title: I18n.t("settings.share_typing_status")
            description: I18n.t("settings.let_others_see_when_youre_typing")
        }
        SettingSwitch {
            setting: "showReadReceipts"
            title: I18n.t("settings.show_read_receipts")
            description: I18n.t("settings.show_when_messages_are_read")
        }
    }
    SettingsGroup {
        objectName: "blockedUsersGroup"
        title: page.blocked.length > 0
            ? I18n.t("settings.blocked_users") + " (" + page.blocked.length + ")"
            : I18n.t("settings.blocked_users")
        SettingRow {
            visible: page.blocked.length === 0
            title: I18n.t("settings.no_blocked_users")
            titleColor: Theme.textSecondary
        }
        Repeater {
            model: page.blocked
            SettingRow {
                required property string modelData
                title: modelData
                Accessible.role: Accessible.ListItem
                Accessible.name: modelData
                Button {
                    kind: "secondary"
                    text: I18n.t("settings.unblock")
                    Accessible.name: I18n.t("settings.unblock") + " " + modelData
                    busy: page.account ? page.account.unblocking.indexOf(modelData) >= 0 : false
                    onClicked: if (!busy && page.account) page.account.unblock(modelData)
                }
            }
        }
    }
}
