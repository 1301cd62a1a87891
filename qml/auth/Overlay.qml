// A full-window layer that blocks the screen below it (spinners, stage dialogs).
import QtQuick
import kit

Rectangle {
    id: root
    property bool shown: false
    default property alias content: slot.data
    anchors.fill: parent
    visible: shown
    z: 1000
    color: Qt.rgba(0, 0, 0, 0.55)
    // Swallows pointer input so nothing underneath reacts.
    MouseArea { anchors.fill: parent; hoverEnabled: true; acceptedButtons: Qt.AllButtons }
    Item { id: slot; anchors.fill: parent }
}
