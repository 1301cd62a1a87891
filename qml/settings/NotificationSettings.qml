// Notifications and Sounds.
import QtQuick
import kit
import Halvion 1.0

SettingsPage {
    title: I18n.t("settings.notifications_and_sounds")
    SettingsGroup {
        title: I18n.t("settings.notification_settings")
        SettingSwitch {
            setting: "showNotifications"
            title: I18n.t("settings.enable_notifications")
        }
        SettingSwitch {
            setting: "notificationSounds"
            title: I18n.t("settings.notification_sound")
        }
        SettingSwitch {
            setting: "notificationPreview"
            title: I18n.t("settings.message_preview")
            description: I18n.t("settings.show_message_content_in_notifications")
        }
    }
}
