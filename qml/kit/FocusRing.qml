// The visible keyboard-focus mark of every interactive kit component: a 2 px accent ring
// just outside the control. Shown only for keyboard focus (visualFocus), not after a click.
import QtQuick

Rectangle {
    id: ring
    // The control the ring belongs to; defaults to the parent.
    property Item target: parent
    // Corner radius of the control; the ring follows it at its own offset.
    property real targetRadius: Theme.radiusInput
    property bool shown: !!target && (target.visualFocus !== undefined ? target.visualFocus : target.activeFocus)
    readonly property int gap: 1

    x: -(Theme.focusRingWidth + gap)
    y: -(Theme.focusRingWidth + gap)
    width: (target ? target.width : 0) + 2 * (Theme.focusRingWidth + gap)
    height: (target ? target.height : 0) + 2 * (Theme.focusRingWidth + gap)
    radius: targetRadius > 0 ? targetRadius + Theme.focusRingWidth + gap : 0
    color: "transparent"
    border.width: Theme.focusRingWidth
    border.color: Theme.accent
    visible: shown
    z: 100
    Accessible.ignored: true
}
