// A titled group of settings rows on one card.
import QtQuick
import QtQuick.Layouts
import kit

ColumnLayout {
    id: group
    property string title
    default property alias rows: card.data
    spacing: Theme.space2
    Layout.fillWidth: true

    Text {
        visible: group.title.length > 0
        Layout.fillWidth: true
        text: group.title
        color: Theme.textSecondary
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSecondary
        font.weight: Theme.weightSemibold
        elide: Text.ElideRight
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: card.implicitHeight + 2 * Theme.space1
        radius: Theme.radiusCard
        color: Theme.bgElevated
        border.width: Theme.elevatedBorder ? 1 : 0
        border.color: Theme.border
        ColumnLayout {
            id: card
            x: Theme.space4
            y: Theme.space1
            width: parent.width - 2 * Theme.space4
            spacing: 0
        }
    }
}
