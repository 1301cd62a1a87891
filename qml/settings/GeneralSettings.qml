// General: sending and what the conversation shows of others.
import QtQuick
import kit
import Halvion 1.0

SettingsPage {
    title: I18n.t("settings.general")
    SettingsGroup {
        SettingSwitch {
            setting: "sendOnEnter"
            title: I18n.t("settings.send_on_enter")
            description: I18n.t("settings.press_enter_to_send_message")
        }
        SettingSwitch {
            setting: "showTypingIndicator"
            title: I18n.t("settings.show_typing_indicator")
            description: I18n.t("settings.show_when_others_are_typing")
        }
        SettingSwitch {
            setting: "showReadReceipts"
            title: I18n.t("settings.show_read_receipts")
            description: I18n.t("settings.show_when_messages_are_read")
        }
    }
}
