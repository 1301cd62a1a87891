// One row of a settings group: a title, an optional description below it, and the row's
// control (or controls) at the right.
import QtQuick
import QtQuick.Layouts
import kit

RowLayout {
    id: row
    property string title
    property string description
    property color titleColor: Theme.textPrimary
    default property alias controls: trailing.data
    Layout.fillWidth: true
    Layout.minimumHeight: 56
    spacing: Theme.space3
    // A row that only tells (no control of its own) is read as its text.
    Accessible.role: Accessible.StaticText
    Accessible.name: title
    Accessible.description: description

    ColumnLayout {
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignVCenter
        Layout.topMargin: Theme.space2
        Layout.bottomMargin: Theme.space2
        spacing: 2
        Text {
            Layout.fillWidth: true
            text: row.title
            color: row.titleColor
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            font.weight: Theme.weightMedium
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }
        Text {
            visible: row.description.length > 0
            Layout.fillWidth: true
            text: row.description
            color: Theme.textSecondary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSecondary
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }
    }
    Row {
        id: trailing
        Layout.alignment: Qt.AlignVCenter
        spacing: Theme.space2
    }
}
