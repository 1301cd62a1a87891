// A round (or, with `square`, rounded-square) avatar: the picture when there is one, else initials on the colour of the ID.
import QtQuick
import Qt5Compat.GraphicalEffects
import Halvion.Ui

Item {
    id: avatar
    property int size: 32
    property url source
    property string name        // display name, for initials and the accessible name
    property string seed        // the user or room ID the colour follows from
    property bool square: false // groups where the shape tells them from people

    readonly property bool hasPicture: picture.status === Image.Ready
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
        // Only sources an Image can load; others (an unconverted mxc:// address) show initials.
        source: /^(https?|file|qrc|image|data):/.test(String(avatar.source)) ? avatar.source : ""
        sourceSize: Qt.size(avatar.size * 2, avatar.size * 2)
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        cache: true
        visible: false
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
        visible: avatar.hasPicture
    }
}
