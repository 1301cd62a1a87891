// An image or video tile in a bubble: sized from info.w/h (at most 300 wide, 400 high), a
// pulsing placeholder while loading, "Failed to load" on error, a play mark on videos.
import QtQuick
import Halvion 1.0
import kit

Item {
    id: tile
    property MediaLoader loader
    property string body: ""
    signal openRequested()

    width: loader ? loader.tileWidth : 300
    height: loader ? loader.tileHeight : 200

    Rectangle {
        id: placeholder
        anchors.fill: parent
        radius: Theme.radiusInput
        color: Theme.bgHover
        visible: picture.status !== Image.Ready
        SequentialAnimation on opacity {
            running: placeholder.visible && tile.loader && tile.loader.status === "loading"
            loops: Animation.Infinite
            NumberAnimation { from: 1; to: 0.5; duration: 700; easing.type: Easing.InOutQuad }
            NumberAnimation { from: 0.5; to: 1; duration: 700; easing.type: Easing.InOutQuad }
        }
        Spinner {
            anchors.centerIn: parent
            size: 24
            visible: tile.loader && tile.loader.status === "loading"
        }
        Text {
            anchors.centerIn: parent
            visible: picture.status === Image.Error
            text: I18n.t("error.failed_to_load")
            color: Theme.textMuted
            font.pixelSize: Theme.fontSecondary
        }
    }

    Image {
        id: picture
        anchors.fill: parent
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        // Videos have no separate picture; the first frame is not decoded here.
        source: tile.loader && tile.loader.status === "ready" && tile.loader.kind === "image" ? tile.loader.thumbnailUrl : ""
        sourceSize.width: 320
        sourceSize.height: 320
        Accessible.role: Accessible.Graphic
        Accessible.name: tile.body || I18n.t("message.media")
        layer.enabled: true
    }

    Rectangle {
        visible: tile.loader && tile.loader.kind === "video"
        anchors.centerIn: parent
        width: 48
        height: 48
        radius: 24
        color: "#99000000"
        Icon { anchors.centerIn: parent; name: "play"; size: 22; color: "white" }
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: tile.openRequested()
    }
}
