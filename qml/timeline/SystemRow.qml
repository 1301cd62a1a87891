// Membership and room changes, and the product's notices: time, icon and text, centred.
import QtQuick
import Halvion 1.0
import kit

Item {
    id: row
    property rowContent content
    readonly property bool shown: (content.text || "").length > 0
    height: shown ? 28 : 0
    visible: shown
    Row {
        anchors.centerIn: parent
        spacing: Theme.space2
        Text { text: row.content.time || ""; color: Theme.textMuted; font.family: Theme.fontFamily; font.pixelSize: Theme.fontCaption; anchors.verticalCenter: parent.verticalCenter }
        Icon { name: row.content.icon || "info"; size: 14; color: Theme.textMuted; anchors.verticalCenter: parent.verticalCenter }
        Text {
            text: row.content.text || ""
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSecondary
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
