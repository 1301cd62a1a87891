// The media of a call on screen: the other side's camera filling the area, the own camera in a
// small tile at the bottom right while video is shown, and, in the expanded layout without
// video, a round placeholder with the first letter of `placeholderLabel`. Sound plays from the
// call's media itself, so it is heard once whatever is drawn.
import QtQuick
import kit
import Halvion 1.0

Item {
    id: media
    property string callId
    property bool showVideo: false
    // "corner" or "expanded".
    property string layout: "corner"
    property string placeholderLabel

    readonly property bool videoVisible: showVideo || remote.remoteHasVideo
    // Pictures drawn of each side (tests and the screenshots read them).
    readonly property int remoteFrames: remote.framesShown
    readonly property int localFrames: local.framesShown
    implicitHeight: videoVisible ? width * 9 / 16 : (layout === "expanded" ? 160 : 0)

    Rectangle {
        anchors.fill: parent
        visible: media.videoVisible
        radius: Theme.radiusInput
        color: "#000000"
    }
    CallVideoSurface {
        id: remote
        objectName: "remoteVideo"
        anchors.fill: parent
        callId: media.callId
        feed: "remote"
        visible: media.videoVisible
        Accessible.role: Accessible.Graphic
        Accessible.name: media.placeholderLabel
    }
    CallVideoSurface {
        id: local
        objectName: "localVideo"
        callId: media.callId
        feed: "local"
        visible: media.showVideo
        width: Math.min(240, Math.max(80, parent.width / 4))
        height: width * 3 / 4
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: Theme.space2
    }
    Rectangle {
        visible: media.showVideo && local.visible
        anchors.fill: local
        color: "transparent"
        border.color: Theme.border
        border.width: 1
        radius: 4
    }
    Rectangle {
        objectName: "callPlaceholder"
        visible: !media.videoVisible && media.layout === "expanded"
        anchors.centerIn: parent
        width: 120
        height: 120
        radius: width / 2
        color: Theme.bgSelected
        Text {
            anchors.centerIn: parent
            text: (media.placeholderLabel || "?").charAt(0).toUpperCase()
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: 48
            font.weight: Theme.weightSemibold
        }
    }
}
