// One section of the control bar: an icon with its unread badge; highlighted while active.
import QtQuick
import QtQuick.Templates as T
import kit

T.AbstractButton {
    id: control
    property string iconName
    property string label
    property int badgeCount: 0
    property bool active: false

    implicitWidth: 48
    implicitHeight: 48
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    Accessible.role: Accessible.PageTab
    Accessible.name: badgeCount > 0 ? label + ", " + (badgeCount > 99 ? "99+" : badgeCount) : label
    Accessible.selected: active
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    background: Rectangle {
        radius: Theme.radiusCard
        color: control.active ? Theme.bgSelected : control.hovered ? Theme.bgHover : "transparent"
        Behavior on color { ColorAnimation { duration: Theme.motionFast; easing.type: Easing.OutCubic } }
        FocusRing { target: control; targetRadius: Theme.radiusCard }
    }
    contentItem: Item {
        Icon {
            anchors.centerIn: parent
            name: control.iconName
            size: 20
            color: control.active ? Theme.accent : control.hovered ? Theme.textPrimary : Theme.textSecondary
        }
        Badge {
            x: parent.width / 2 + 2
            y: 4
            count: control.badgeCount
            Accessible.ignored: true
        }
    }
    Tooltip {
        parent: control
        text: control.label
        visible: (control.hovered || control.visualFocus) && !control.down
    }
}
