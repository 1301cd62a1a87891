// A round call control: an icon on a filled circle with its label as accessible name and tooltip
// (and, with `showText`, as a caption below). `fill` is the circle's colour.
import QtQuick
import QtQuick.Templates as T
import kit

T.AbstractButton {
    id: control
    property string iconName
    property string label
    property color fill: Theme.bgHover
    property color iconColor: Theme.colorOnAccent
    property int diameter: 48
    property bool showText: false

    implicitWidth: Math.max(diameter, showText ? caption.implicitWidth : 0)
    implicitHeight: diameter + (showText ? caption.implicitHeight + Theme.space2 : 0)
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: label
    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    contentItem: Item {
        Rectangle {
            id: circle
            width: control.diameter
            height: control.diameter
            radius: width / 2
            anchors.horizontalCenter: parent.horizontalCenter
            color: control.fill
            opacity: control.down ? 0.8 : control.hovered ? 0.92 : 1
            Icon {
                anchors.centerIn: parent
                name: control.iconName
                size: control.diameter >= 48 ? 22 : 18
                color: control.iconColor
            }
            FocusRing { target: control; targetRadius: circle.radius }
        }
        Text {
            id: caption
            visible: control.showText
            anchors.top: circle.bottom
            anchors.topMargin: Theme.space2
            anchors.horizontalCenter: parent.horizontalCenter
            text: control.label
            color: Theme.textSecondary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontCaption
        }
    }
    background: Item {}

    Loader {
        active: !control.showText && (control.hovered || control.visualFocus)
        sourceComponent: Tooltip {
            parent: control
            text: control.label
            placement: "above"
        }
    }
}
