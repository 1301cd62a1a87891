// In place of the composer while one of the user's messages is edited: the header with a pencil,
// a cancel button, the text (focused, caret at the end, growing to eight lines) and save.
// Enter without Shift saves, Escape cancels.
import QtQuick
import QtQuick.Controls
import Halvion 1.0
import kit

Rectangle {
    id: bar
    property MessageSender sender
    readonly property bool saving: !!sender && sender.isSavingEdit
    readonly property bool canSave: !!sender && !saving && sender.editText.trim().length > 0

    objectName: "editMessageBar"
    implicitHeight: column.implicitHeight + Theme.space2 * 2
    color: Theme.bgElevated
    radius: Theme.radiusInput
    border.color: Theme.border
    border.width: Theme.elevatedBorder ? 1 : 0

    function focusField() {
        editField.forceActiveFocus()
        editField.cursorPosition = editField.length
    }
    Component.onCompleted: focusField()

    Column {
        id: column
        x: Theme.space3
        y: Theme.space2
        width: parent.width - Theme.space3 * 2
        spacing: Theme.space2

        Item {
            width: parent.width
            height: 28
            Icon {
                id: pencil
                anchors.verticalCenter: parent.verticalCenter
                name: "pencil"
                size: 16
                color: Theme.accent
            }
            Text {
                anchors.left: pencil.right
                anchors.leftMargin: Theme.space2
                anchors.right: cancel.left
                anchors.verticalCenter: parent.verticalCenter
                text: I18n.t("action.edit")
                textFormat: Text.PlainText
                color: Theme.accent
                font.pixelSize: Theme.fontSecondary
                font.weight: Theme.weightSemibold
                elide: Text.ElideRight
            }
            IconButton {
                id: cancel
                objectName: "editCancel"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                size: 28
                iconSize: 16
                iconName: "x"
                label: I18n.t("common.cancel")
                enabled: !bar.saving
                onClicked: bar.sender.cancelEdit()
            }
        }

        Row {
            width: parent.width
            spacing: Theme.space2
            Rectangle {
                width: parent.width - saveButton.width - parent.spacing
                height: Math.max(40, Math.min(192, editField.implicitHeight))
                radius: Theme.radiusInput
                color: Theme.bgApp
                border.color: editField.activeFocus ? Theme.accent : Theme.border
                border.width: 1
                ScrollView {
                    anchors.fill: parent
                    clip: true
                    TextArea {
                        id: editField
                        objectName: "editField"
                        color: Theme.textPrimary
                        font.pixelSize: Theme.fontBody
                        wrapMode: TextEdit.Wrap
                        textFormat: TextEdit.PlainText
                        selectByMouse: true
                        leftPadding: Theme.space3
                        rightPadding: Theme.space3
                        topPadding: 10
                        bottomPadding: 10
                        background: null
                        readOnly: bar.saving
                        text: bar.sender ? bar.sender.editText : ""
                        onTextChanged: if (bar.sender && bar.sender.editText !== text) bar.sender.editText = text
                        Accessible.name: I18n.t("action.edit")
                        Keys.onPressed: (event) => {
                            if (event.key === Qt.Key_Escape) {
                                event.accepted = true
                                bar.sender.cancelEdit()
                                return
                            }
                            if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter)
                                return
                            if (editField.inputMethodComposing || (event.modifiers & Qt.ShiftModifier))
                                return
                            event.accepted = true
                            if (bar.canSave)
                                bar.sender.saveEdit()
                        }
                    }
                }
            }
            Item {
                id: saveButton
                width: 40
                height: 40
                anchors.bottom: parent.bottom
                IconButton {
                    objectName: "editSave"
                    anchors.fill: parent
                    visible: !bar.saving
                    size: 40
                    iconName: "check"
                    tone: "accent"
                    label: I18n.t("common.save")
                    enabled: bar.canSave
                    onClicked: bar.sender.saveEdit()
                }
                Spinner {
                    anchors.centerIn: parent
                    visible: bar.saving
                    size: 20
                }
            }
        }
    }
}
