// An on/off switch with its label on the left (settings rows) or none.
import QtQuick
import QtQuick.Templates as T

T.Switch {
    id: control
    implicitWidth: implicitContentWidth + (text.length > 0 ? spacing : 0) + indicator.width
    implicitHeight: Math.max(24, implicitContentHeight)
    spacing: Theme.space3
    padding: 0
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    Accessible.name: text

    function flip() { control.toggle(); control.toggled() }
    Keys.onReturnPressed: flip()
    Keys.onEnterPressed: flip()

    indicator: Rectangle {
        x: control.width - width
        anchors.verticalCenter: parent.verticalCenter
        width: 36
        height: 20
        radius: height / 2
        color: control.checked ? Theme.accent : (control.hovered ? Theme.bgSelected : Theme.bgHover)
        border.width: control.checked ? 0 : 1
        border.color: Theme.border
        opacity: control.enabled ? 1 : 0.5
        Behavior on color { ColorAnimation { duration: Theme.motionFast; easing.type: Easing.OutCubic } }

        Rectangle {
            width: 14
            height: 14
            radius: 7
            anchors.verticalCenter: parent.verticalCenter
            x: control.checked ? parent.width - width - 3 : 3
            color: control.checked ? Theme.colorOnAccent : Theme.textSecondary
            Behavior on x { NumberAnimation { duration: Theme.motionFast; easing.type: Easing.OutCubic } }
        }
        FocusRing { target: control.indicator; shown: control.visualFocus; targetRadius: 10 }
    }

    contentItem: Text {
        text: control.text
        visible: text.length > 0
        color: control.enabled ? Theme.textPrimary : Theme.textMuted
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontBody
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        rightPadding: control.indicator.width + control.spacing
    }
}
