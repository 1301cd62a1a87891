// A text-only action (inside banners and toasts): underlined on hover, focusable.
import QtQuick
import QtQuick.Templates as T

T.AbstractButton {
    id: control
    property color color: Theme.accent
    implicitWidth: label.implicitWidth + 2 * Theme.space2
    implicitHeight: 28
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: text
    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    contentItem: Text {
        id: label
        text: control.text
        color: control.color
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontBody
        font.weight: Theme.weightSemibold
        font.underline: control.hovered
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: Theme.radiusInput
        color: control.down ? Theme.bgSelected : "transparent"
        FocusRing { target: control; targetRadius: Theme.radiusInput }
    }
}
