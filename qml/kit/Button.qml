// Text button in four kinds: "primary" (accent fill), "secondary" (outlined), "ghost" (text
// only) and "danger" (critical fill). 36 px high; `busy` shows a spinner in place of the text
// (views keep the action from starting twice).
import QtQuick
import QtQuick.Templates as T

T.Button {
    id: control
    property string kind: "primary"
    property bool busy: false
    readonly property bool filled: kind === "primary" || kind === "danger"
    readonly property color fillColor: kind === "danger" ? Theme.critical : Theme.accent
    readonly property color labelColor: !enabled ? Theme.textMuted
        : filled ? Theme.colorOnAccent
        : kind === "ghost" ? Theme.accent : Theme.textPrimary

    implicitWidth: Math.max(80, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: 36
    leftPadding: Theme.space4
    rightPadding: Theme.space4
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontBody
    font.weight: Theme.weightMedium
    Accessible.role: Accessible.Button
    Accessible.name: text

    Keys.onReturnPressed: if (!busy) control.clicked()
    Keys.onEnterPressed: if (!busy) control.clicked()

    contentItem: Item {
        implicitWidth: label.implicitWidth
        implicitHeight: label.implicitHeight
        Text {
            id: label
            anchors.centerIn: parent
            text: control.text
            font: control.font
            color: control.labelColor
            elide: Text.ElideRight
            width: Math.min(implicitWidth, parent.width)
            horizontalAlignment: Text.AlignHCenter
            opacity: control.busy ? 0 : 1
        }
        Spinner {
            anchors.centerIn: parent
            size: 18
            color: control.labelColor
            visible: control.busy
        }
    }

    background: Rectangle {
        radius: Theme.radiusInput
        color: {
            if (control.filled) {
                if (!control.enabled)
                    return Theme.bgHover
                return control.down ? Qt.darker(control.fillColor, 1.25)
                     : control.hovered ? Qt.lighter(control.fillColor, 1.1) : control.fillColor
            }
            return control.down ? Theme.bgSelected : control.hovered ? Theme.bgHover : "transparent"
        }
        border.width: control.kind === "secondary" ? 1 : 0
        border.color: Theme.border
        Behavior on color { ColorAnimation { duration: Theme.motionFast; easing.type: Easing.OutCubic } }
        FocusRing { target: control; targetRadius: Theme.radiusInput }
    }
}
