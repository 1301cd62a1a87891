// A thin line between groups of menu entries.
import QtQuick
import QtQuick.Templates as T

T.MenuSeparator {
    implicitWidth: 192
    implicitHeight: 9
    padding: 0
    contentItem: Item {
        implicitHeight: 1
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            height: 1
            color: Theme.border
        }
    }
}
