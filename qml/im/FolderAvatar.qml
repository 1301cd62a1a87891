// A folder's picture: its own picture when it has one, else its icon at half the size on a
// round background tinted with its colour (the theme's accent when it has none of its own).
import QtQuick
import kit
import Halvion 1.0

Item {
    id: avatar
    property int size: 40
    property string icon
    property string color
    property string avatarUrl
    property string name

    // The stored icon IDs and the drawn icons.
    readonly property var iconNames: ({
        "folder": "folder", "folder-open": "folder-open", "briefcase": "briefcase", "inbox": "inbox",
        "book": "book", "message": "message-circle", "users": "users", "home": "house",
        "lightbulb": "lightbulb", "star": "star", "heart": "heart", "lock": "lock", "globe": "globe",
        "gamepad": "gamepad-2", "music": "music"
    })
    // The earlier default blue counts as no colour of its own.
    readonly property bool customColor: /^#[0-9a-fA-F]{6}$/.test(color) && color.toLowerCase() !== "#3390ec"
    readonly property color tint: customColor ? color : Theme.accent

    implicitWidth: size
    implicitHeight: size
    Accessible.role: Accessible.Graphic
    Accessible.name: name

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        visible: !picture.visible
        color: avatar.customColor ? Qt.rgba(avatar.tint.r, avatar.tint.g, avatar.tint.b, 0x22 / 255)
                                  : Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.14)
        Icon {
            anchors.centerIn: parent
            name: avatar.iconNames[avatar.icon] || "folder"
            size: Math.round(avatar.size / 2)
            color: avatar.tint
        }
    }
    Avatar {
        id: picture
        anchors.fill: parent
        size: avatar.size
        visible: avatar.avatarUrl.length > 0 && hasPicture
        source: avatar.avatarUrl
        name: avatar.name
        square: true
    }
}
