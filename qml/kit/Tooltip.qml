// A short hint near a control: inverted colours so it reads on any surface.
import QtQuick
import QtQuick.Templates as T

T.ToolTip {
    id: tip
    delay: 500
    timeout: 6000
    // "below" suits the control bar and headers at the window's top; "above" for rows near the bottom.
    property string placement: "below"
    margins: Theme.space2
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? (placement === "above" ? -height - 6 : parent.height + 6) : 0
    padding: 0
    topPadding: 5
    bottomPadding: 5
    leftPadding: Theme.space2
    rightPadding: Theme.space2
    implicitWidth: Math.min(contentItem.implicitWidth + leftPadding + rightPadding, 320)
    implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent | T.Popup.CloseOnReleaseOutsideParent

    contentItem: Text {
        text: tip.text
        color: Theme.bgApp
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontCaption
        font.weight: Theme.weightMedium
        wrapMode: Text.Wrap
    }
    background: Rectangle {
        color: Theme.textPrimary
        radius: Theme.radiusInput
    }
    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: Theme.motionFast; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: Theme.motionFast; easing.type: Easing.OutCubic }
    }
}
