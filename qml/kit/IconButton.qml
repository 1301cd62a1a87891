// A square button that shows only an icon (32 or 40 px). `label` is required: it is the
// accessible name and the tooltip.
import QtQuick
import QtQuick.Templates as T

T.AbstractButton {
    id: control
    property string iconName
    property string label
    property int size: 32                      // 32 or 40
    property int iconSize: size >= 40 ? 20 : 18
    // "default" (secondary text colour), "accent" or "danger" for the icon.
    property string tone: "default"
    property bool showTooltip: true
    // A circle instead of the rounded square.
    property bool round: false
    // "below", or "above" for buttons near the window's bottom edge.
    property string tooltipPlacement: "below"

    implicitWidth: size
    implicitHeight: size
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.checkable: checkable
    Accessible.checked: checked

    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    readonly property color iconColor: !enabled ? Theme.textMuted
        : tone === "danger" ? Theme.critical
        : (tone === "accent" || checked) ? Theme.accent
        : (hovered || down) ? Theme.textPrimary : Theme.textSecondary

    contentItem: Item {
        Icon {
            anchors.centerIn: parent
            name: control.iconName
            size: control.iconSize
            color: control.iconColor
        }
    }
    background: Rectangle {
        radius: control.round ? height / 2 : Theme.radiusInput
        color: control.down ? Theme.bgSelected
             : control.checked ? Theme.bgSelected
             : control.hovered ? Theme.bgHover : "transparent"
        Behavior on color { ColorAnimation { duration: Theme.motionFast; easing.type: Easing.OutCubic } }
        FocusRing { target: control; targetRadius: control.round ? control.height / 2 : Theme.radiusInput }
    }

    // Created on demand: lists hold many icon buttons and most never show their tip.
    Loader {
        active: control.showTooltip && control.label.length > 0 && (control.hovered || control.visualFocus)
        sourceComponent: Tooltip {
            parent: control
            text: control.label
            placement: control.tooltipPlacement
            visible: !control.down
        }
    }
}
