// Own bubbles: read (the reader's initial), failed, sending, or sent (last own message).
import QtQuick
import Halvion 1.0
import kit

Item {
    id: d
    property string state: ""
    property string reader: ""
    property string tooltip: ""
    visible: state.length > 0
    width: visible ? 16 : 0
    height: 16
    Rectangle {
        visible: d.state === "read"
        anchors.fill: parent
        radius: 8
        color: Theme.accent
        Text {
            anchors.centerIn: parent
            text: d.reader.length > 0 ? d.reader.charAt(0).toUpperCase() : ""
            color: Theme.colorOnAccent
            font.pixelSize: 10
            font.weight: Theme.weightSemibold
        }
        HoverHandler { id: hover }
        Tooltip { visible: hover.hovered; text: d.tooltip }
        Accessible.name: d.tooltip
    }
    Icon { visible: d.state === "failed"; anchors.centerIn: parent; name: "circle-alert"; size: 14; color: Theme.critical }
    Rectangle {
        visible: d.state === "sending"
        anchors.centerIn: parent
        width: 10; height: 10; radius: 5
        color: "transparent"
        border.color: Theme.textMuted
        border.width: 1.5
        SequentialAnimation on opacity {
            running: d.state === "sending"
            loops: Animation.Infinite
            NumberAnimation { from: 1; to: 0.3; duration: 600 }
            NumberAnimation { from: 0.3; to: 1; duration: 600 }
        }
    }
    Icon { visible: d.state === "sent"; anchors.centerIn: parent; name: "check"; size: 14; color: Theme.textMuted }
}
