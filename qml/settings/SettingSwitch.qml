// A settings row with a switch bound to one field of the settings record. `apply` replaces the
// plain write where a change does more than store the field (presence).
import QtQuick
import kit
import Halvion 1.0

SettingRow {
    id: row
    // The field's name in the settings record.
    property string setting
    property var apply: null
    readonly property alias control: toggle

    Switch {
        id: toggle
        objectName: "setting_" + row.setting
        checked: !!SettingsStore[row.setting]
        Accessible.name: row.title
        Accessible.description: row.description
        onToggled: {
            const on = checked
            if (typeof row.apply === "function") row.apply(on)
            else SettingsStore.setSetting(row.setting, on)
            // The store is the truth: follow it again (a refused write shows the old value).
            checked = Qt.binding(() => !!SettingsStore[row.setting])
        }
    }
}
