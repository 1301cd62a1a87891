// A settings row with a choice: title, description and the current choice's label on a button
// that opens the options (upwards near the bottom of a panel). A value that is not among the
// options shows no label; a pending change shows a spinner.
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Halvion 1.0
import kit

Item {
    id: row
    property string title
    property string description
    // [{ value, label }]
    property var options: []
    property var value
    property bool pending: false
    property bool openUpwards: false
    signal chosen(var value)

    readonly property var current: options.find(o => o.value === value)
    readonly property string currentLabel: current ? current.label : ""
    implicitHeight: Math.max(48, texts.implicitHeight + Theme.space2)
    Accessible.ignored: true

    RowLayout {
        anchors.fill: parent
        spacing: Theme.space3
        ColumnLayout {
            id: texts
            Layout.fillWidth: true
            spacing: 2
            Text {
                Layout.fillWidth: true
                text: row.title
                elide: Text.ElideRight
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                font.weight: Theme.weightMedium
            }
            Text {
                Layout.fillWidth: true
                visible: text.length > 0
                text: row.description
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSecondary
            }
        }
        Spinner {
            visible: row.pending
            size: 16
        }
        T.AbstractButton {
            id: button
            objectName: row.objectName.length > 0 ? row.objectName + "Button" : ""
            enabled: row.enabled && !row.pending
            implicitWidth: Math.max(140, label.implicitWidth + 16 + 3 * Theme.space2)
            implicitHeight: 32
            focusPolicy: Qt.StrongFocus
            hoverEnabled: true
            Accessible.role: Accessible.ComboBox
            Accessible.name: row.title
            Accessible.description: row.currentLabel
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            Keys.onSpacePressed: clicked()
            onClicked: menu.open()
            background: Rectangle {
                radius: Theme.radiusInput
                color: button.hovered ? Theme.bgHover : Theme.bgSurface
                border.width: 1
                border.color: Theme.border
                opacity: button.enabled ? 1 : 0.5
                FocusRing { target: button; targetRadius: Theme.radiusInput }
            }
            contentItem: RowLayout {
                spacing: Theme.space2
                Text {
                    id: label
                    Layout.fillWidth: true
                    Layout.leftMargin: Theme.space3
                    text: row.currentLabel
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                    color: button.enabled ? Theme.textPrimary : Theme.textMuted
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSecondary
                }
                Icon {
                    Layout.rightMargin: Theme.space2
                    name: row.openUpwards ? "chevron-up" : "chevron-down"
                    size: 16
                    color: Theme.textMuted
                }
            }
            Menu {
                id: menu
                objectName: row.objectName.length > 0 ? row.objectName + "Menu" : ""
                y: row.openUpwards ? -height - Theme.space1 : button.height + Theme.space1
                width: Math.max(button.width, 200)
                onClosed: button.forceActiveFocus()
            }
            Instantiator {
                model: row.options
                onObjectAdded: (index, object) => menu.insertItem(index, object)
                onObjectRemoved: (index, object) => menu.removeItem(object)
                delegate: MenuItem {
                    required property var modelData
                    text: modelData.label
                    iconName: modelData.value === row.value ? "check" : ""
                    onTriggered: if (modelData.value !== row.value) row.chosen(modelData.value)
                }
            }
        }
    }
}
