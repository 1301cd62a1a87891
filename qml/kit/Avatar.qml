// A round (or, with `square`, rounded-square) avatar: the picture when there is one, else initials on the colour of the ID.
import QtQuick
import Qt5Compat.GraphicalEffects
import Halvion 1.0

Item {
    id: avatar
    property int size: 32
    property url source         // mxc:// (the homeserver's thumbnail), or any address an Image loads
    property string name        // display name, for initials and the accessible name
    property string seed        // the user or room ID the colour follows from
    property bool square: false // groups where the shape tells them from people
    // Public rooms of other servers: when the homeserver's copy fails, ask the server the
    // picture's mxc:// URI names.
    property bool directFallback: false

    readonly property bool hasPicture: picture.status === Image.Ready
    readonly property real pixelRatio: Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1
    readonly property int pixelSize: Math.floor(size * pixelRatio)
    readonly property string pictureUrl: AvatarRule.pictureUrl(String(avatar.source), AvatarRule.mediaBaseUrl,
                                                               avatar.size, avatar.pixelRatio, avatar.square)
    // Media pictures come already cut to the avatar's shape; other sources are masked here.
    readonly property bool shaped: String(picture.source).startsWith("image://hvmxc/")
    property bool useDirect: false
    onSourceChanged: useDirect = false
    implicitWidth: size
    implicitHeight: size
    Accessible.role: Accessible.Graphic
    Accessible.name: name.length > 0 ? name : seed

    Rectangle {
        anchors.fill: parent
        radius: avatar.square ? Math.round(width * 0.25) : width / 2
        color: AvatarRule.color(avatar.seed.length > 0 ? avatar.seed : avatar.name)
        visible: !avatar.hasPicture
        Text {
            anchors.centerIn: parent
            text: AvatarRule.initials(avatar.name, avatar.seed)
            color: "#FFFFFF"
            font.family: Theme.fontFamily
            font.pixelSize: Math.max(8, Math.round(avatar.size * (text.length > 1 ? 0.38 : 0.44)))
            font.weight: Theme.weightSemibold
        }
    }

    Image {
        id: picture
        anchors.fill: parent
        // A failed load leaves the initials in place.
        source: avatar.useDirect ? AvatarRule.directPictureUrl(String(avatar.source), avatar.size, avatar.pixelRatio, avatar.square)
                                 : avatar.pictureUrl
        sourceSize: Qt.size(avatar.pixelSize, avatar.pixelSize)
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        cache: true
        visible: avatar.hasPicture && avatar.shaped
        onStatusChanged: {
            if (status === Image.Error && avatar.directFallback && !avatar.useDirect
                    && String(avatar.source).startsWith("mxc://"))
                avatar.useDirect = true
        }
    }
    Rectangle {
        id: circle
        anchors.fill: parent
        radius: avatar.square ? Math.round(width * 0.25) : width / 2
        visible: false
    }
    OpacityMask {
        anchors.fill: parent
        source: picture
        maskSource: circle
        visible: avatar.hasPicture && !avatar.shaped
    }
}
