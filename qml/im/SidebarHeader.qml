// Header of a list column: an icon, the title and a second line.
import QtQuick
import QtQuick.Layouts
import kit

RowLayout {
    id: header
    property string iconName
    property string title
    property string subtitle
    spacing: Theme.space3

    Rectangle {
        implicitWidth: 36
        implicitHeight: 36
        radius: Theme.radiusCard
        color: Theme.bgHover
        Icon { anchors.centerIn: parent; name: header.iconName; size: 18; color: Theme.accent }
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 0
        Text {
            Layout.fillWidth: true
            text: header.title
            elide: Text.ElideRight
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSection
            font.weight: Theme.weightSemibold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            Layout.fillWidth: true
            text: header.subtitle
            elide: Text.ElideRight
            color: Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSecondary
        }
    }
}
