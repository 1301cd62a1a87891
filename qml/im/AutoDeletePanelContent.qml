// The "auto-delete" panel: the room's retention interval (five choices; each choice is sent as
// the room's state event with a notice), who set it and when, and a manual run that deletes
// every message older than it. Without the right to redact, only the reason.
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Halvion 1.0
import kit

FocusScope {
    id: content
    property string roomId
    property RoomListStore roomStore
    readonly property alias autoDelete: deleteState

    AutoDeleteState {
        id: deleteState
        roomStore: content.roomStore
        roomId: content.roomId
    }

    ColumnLayout {
        x: Theme.space6
        y: Theme.space6
        width: Math.min(content.width - 2 * Theme.space6, 480)
        spacing: Theme.space3

        // No permission.
        Text {
            objectName: "autoDeleteNoPermission"
            visible: !deleteState.canManage
            Layout.fillWidth: true
            text: I18n.t("auto_delete.no_permission")
            wrapMode: Text.Wrap
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            font.weight: Theme.weightMedium
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Text {
            visible: !deleteState.canManage
            Layout.fillWidth: true
            text: deleteState.isDirect ? I18n.t("auto_delete.no_permission_dm") : I18n.t("auto_delete.no_permission_group")
            wrapMode: Text.Wrap
            color: Theme.textSecondary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSecondary
        }

        // Managing.
        Text {
            visible: deleteState.canManage
            Layout.fillWidth: true
            text: I18n.t("auto_delete.description")
            wrapMode: Text.Wrap
            color: Theme.textSecondary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
        }
        Banner {
            visible: deleteState.canManage && deleteState.isDirect
            Layout.fillWidth: true
            kind: "warning"
            text: I18n.t("auto_delete.dm_warning")
        }
        Text {
            objectName: "autoDeleteStatus"
            visible: deleteState.canManage && deleteState.isEnabled
            Layout.fillWidth: true
            text: I18n.t("auto_delete.status_enabled") + ". " + I18n.t("auto_delete.enabled_by") + " " + deleteState.enabledBy
                + (deleteState.enabledAtText().length > 0 ? " (" + deleteState.enabledAtText() + ")" : "")
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            color: Theme.success
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSecondary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Text {
            visible: deleteState.canManage
            text: I18n.t("auto_delete.select_interval")
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontTitle
            font.weight: Theme.weightSemibold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Repeater {
            model: deleteState.canManage ? deleteState.options() : []
            // A radio button, so assistive technology hears which interval is the room's.
            delegate: T.RadioButton {
                id: option
                required property var modelData
                readonly property bool current: (deleteState.isEnabled ? deleteState.maxAge : 0) === modelData.value
                objectName: "autoDeleteOption-" + modelData.value
                Layout.fillWidth: true
                implicitHeight: 40
                enabled: !deleteState.saving
                focusPolicy: Qt.StrongFocus
                hoverEnabled: true
                autoExclusive: false
                checked: current
                Accessible.role: Accessible.RadioButton
                Accessible.name: modelData.label
                Accessible.checked: checked
                Keys.onReturnPressed: clicked()
                onClicked: {
                    deleteState.setAutoDelete(modelData.value)
                    // The mark shows the room's setting, not the click.
                    checked = Qt.binding(() => option.current)
                }
                background: Rectangle {
                    radius: Theme.radiusInput
                    color: option.current ? Theme.bgSelected : option.hovered ? Theme.bgHover : "transparent"
                    FocusRing { target: option; targetRadius: Theme.radiusInput }
                }
                contentItem: RowLayout {
                    spacing: Theme.space2
                    Text {
                        Layout.fillWidth: true
                        Layout.leftMargin: Theme.space3
                        text: option.modelData.label
                        color: option.enabled ? Theme.textPrimary : Theme.textMuted
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontBody
                    }
                    Icon {
                        Layout.rightMargin: Theme.space3
                        visible: option.current
                        name: "check"
                        size: 16
                        color: Theme.accent
                    }
                }
            }
        }
        Text {
            visible: deleteState.canManage && deleteState.isEnabled
            Layout.topMargin: Theme.space3
            text: I18n.t("auto_delete.manual_deletion")
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontTitle
            font.weight: Theme.weightSemibold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        InfoRow {
            objectName: "autoDeleteRunNow"
            visible: deleteState.canManage && deleteState.isEnabled
            Layout.fillWidth: true
            iconName: "trash-2"
            title: I18n.t("auto_delete.run_now") + (deleteState.isDeleting ? " (" + deleteState.progress + "%)" : "")
            hint: I18n.t("auto_delete.run_now_desc")
            enabled: !deleteState.isDeleting
            onClicked: deleteState.runDeletion()
        }
        Text {
            objectName: "autoDeleteError"
            visible: text.length > 0
            Layout.fillWidth: true
            text: deleteState.errorText
            wrapMode: Text.Wrap
            color: Theme.critical
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSecondary
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
    }
}
