// A call: centred pill with the kind icon, title, direction icon with status, and the time.
import QtQuick
import Halvion 1.0
import kit

Item {
    id: row
    property rowContent content
    height: 44
    Rectangle {
        anchors.centerIn: parent
        height: 34
        width: pill.width + 2 * Theme.space4
        radius: 17
        color: Theme.bgElevated
        border.color: Theme.border
        Row {
            id: pill
            anchors.centerIn: parent
            spacing: Theme.space2
            Icon { name: row.content.kindIcon || "phone"; size: 16; color: Theme.textPrimary; anchors.verticalCenter: parent.verticalCenter }
            Text { text: row.content.title || ""; color: Theme.textPrimary; font.family: Theme.fontFamily; font.pixelSize: Theme.fontSecondary; font.weight: Theme.weightMedium; anchors.verticalCenter: parent.verticalCenter }
            Icon { name: row.content.directionIcon || "phone"; size: 14; color: row.content.missed ? Theme.critical : Theme.textSecondary; anchors.verticalCenter: parent.verticalCenter }
            Text { text: row.content.status || ""; color: row.content.missed ? Theme.critical : Theme.textSecondary; font.family: Theme.fontFamily; font.pixelSize: Theme.fontSecondary; anchors.verticalCenter: parent.verticalCenter }
            Text { text: row.content.time || ""; color: Theme.textMuted; font.family: Theme.fontFamily; font.pixelSize: Theme.fontCaption; anchors.verticalCenter: parent.verticalCenter }
        }
    }
}
