// The media of one message: picks the image/video tile, the audio player, the file row or the
// unavailable placeholder from the event content.
import QtQuick
import Halvion 1.0

Item {
    id: root
    property var content: ({})       // the event content (msgtype, body, url or file, info)
    property QtObject client: null
    property string senderName: ""
    property double timestamp: 0
    signal openViewer(var data)

    readonly property string msgtype: content.msgtype || ""
    readonly property bool isMedia: msgtype === "m.image" || msgtype === "m.video" || msgtype === "m.audio" || msgtype === "m.file"

    implicitWidth: shown.item ? shown.item.width : 0
    implicitHeight: shown.item ? shown.item.height : 0

    MediaLoader {
        id: loader
        client: root.client
        // Images show the 320 px thumbnail; the other kinds need the whole file.
        full: root.msgtype !== "m.image"
        content: root.isMedia ? root.content : ({})
    }

    Loader {
        id: shown
        sourceComponent: !root.isMedia ? null
            : (loader.status === "unavailable" && root.msgtype !== "m.file") ? unavailable
            : (root.msgtype === "m.image" || root.msgtype === "m.video") ? thumb
            : root.msgtype === "m.audio" ? audio : file
    }

    Component { id: unavailable; MediaUnavailable { body: root.content.body || ""; width: 240; height: 56 } }
    Component {
        id: thumb
        MediaThumbnail {
            loader: loader
            body: root.content.body || ""
            onOpenRequested: root.openViewer({
                content: root.content, type: root.msgtype === "m.video" ? "video" : "image",
                filename: root.content.body || "", sender: root.senderName, timestamp: root.timestamp })
        }
    }
    Component { id: audio; AudioContent { loader: loader; info: root.content.info || ({}); width: 220; height: 48 } }
    Component { id: file; FileContent { loader: loader; body: root.content.body || ""; width: 260; height: 52 } }
}
