// "Delete all messages" in the room info: an entry row in the danger style, a confirmation, and
// while it runs the count, a progress bar and why it is slow.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvion 1.0
import kit

ColumnLayout {
    id: section
    property AutoDeleteState deleter
    readonly property bool isDirect: deleter ? deleter.isDirect : false
    visible: !!deleter && deleter.canManage
    spacing: Theme.space2

    InfoRow {
        objectName: "deleteAllRow"
        visible: !section.deleter.isDeleting
        Layout.fillWidth: true
        danger: true
        iconName: "trash-2"
        title: I18n.t("room_info.delete_all")
        hint: section.isDirect ? I18n.t("room_info.delete_all_desc_chat") : I18n.t("room_info.delete_all_desc_group")
        onClicked: confirm.open()
    }
    ColumnLayout {
        objectName: "deleteAllProgress"
        visible: section.deleter.isDeleting
        Layout.fillWidth: true
        spacing: Theme.space1
        Text {
            Layout.fillWidth: true
            text: I18n.t("room_info.deleting_progress") + " " + section.deleter.deletedCount + " / " + section.deleter.totalToDelete
                + " (" + section.deleter.progress + "%)"
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 4
            radius: 2
            color: Theme.bgHover
            Rectangle {
                width: parent.width * section.deleter.progress / 100
                height: parent.height
                radius: 2
                color: Theme.critical
            }
        }
        Text {
            Layout.fillWidth: true
            text: I18n.t("room_info.delete_slow_notice")
            wrapMode: Text.Wrap
            color: Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontCaption
        }
    }

    Popup {
        id: confirm
        objectName: "deleteAllConfirm"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        focus: true
        padding: 0
        background: null
        onOpened: cancelButton.forceActiveFocus()
        contentItem: Dialog {
            title: I18n.t("room_info.delete_all_confirm_title")
            message: section.isDirect ? I18n.t("room_info.delete_all_confirm_desc_chat") : I18n.t("room_info.delete_all_confirm_desc_group")
            buttons: [
                Button {
                    id: cancelButton
                    kind: "secondary"
                    text: I18n.t("common.cancel")
                    onClicked: confirm.close()
                },
                Button {
                    objectName: "deleteAllConfirmButton"
                    kind: "danger"
                    text: I18n.t("room_info.delete_all_confirm")
                    onClicked: { section.deleter.deleteAllMessages(); confirm.close() }
                }
            ]
        }
    }
}
