// A row of an info panel that opens something: icon, title and a hint line.
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import kit

T.AbstractButton {
    id: control
    property string iconName
    property string title
    property string hint
    property bool danger: false
    implicitHeight: 56
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.description: hint
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    background: Rectangle {
        radius: Theme.radiusInput
        color: control.down ? Theme.bgSelected : control.hovered ? Theme.bgHover : "transparent"
        FocusRing { target: control; targetRadius: Theme.radiusInput }
    }
    contentItem: RowLayout {
        spacing: Theme.space3
        Icon {
            Layout.leftMargin: Theme.space3
            name: control.iconName
            size: 18
            color: control.danger ? Theme.critical : Theme.textSecondary
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                Layout.fillWidth: true
                text: control.title
                elide: Text.ElideRight
                textFormat: Text.PlainText
                color: control.danger ? Theme.critical : Theme.textPrimary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                font.weight: Theme.weightMedium
            }
            Text {
                Layout.fillWidth: true
                visible: text.length > 0
                text: control.hint
                elide: Text.ElideRight
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSecondary
            }
        }
        Icon {
            Layout.rightMargin: Theme.space3
            visible: !control.danger
            name: "chevron-right"
            size: 16
            color: Theme.textMuted
        }
    }
}
