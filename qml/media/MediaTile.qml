// The media of one message: picks the image/video tile, the audio player, the file row or the
// unavailable placeholder from the event content.
import QtQuick
import Halvion 1.0

Item {
    id: root
    property var content: ({})       // the event content (msgtype, body, url or file, info)
    property MatrixClient client: null
    property string senderName: ""
    property double timestamp: 0
    // Handled here unless `ownViewer` is false and a parent shows its own viewer.
    property bool ownViewer: true
    signal openViewer(var data)
    onOpenViewer: (data) => {
        if (!ownViewer)
            return
        viewerLoader.active = true
        viewerLoader.item.show(data)
    }
    Loader {
        id: viewerLoader
        active: false
        sourceComponent: MediaViewer { client: root.client }
    }

    readonly property string msgtype: content.msgtype || ""
    readonly property bool isMedia: msgtype === "m.image" || msgtype === "m.video" || msgtype === "m.audio" || msgtype === "m.file"

    implicitWidth: shown.item ? shown.item.width : 0
    implicitHeight: shown.item ? shown.item.height : 0

    MediaLoader {
        id: mediaLoader
        // The signed-in account's media facts (bound when its composer or timeline opened).
        baseUrl: MediaService.baseUrl
        authenticatedMedia: MediaService.authenticatedMedia
        // Images show the 320 px thumbnail; the other kinds need the whole file.
        full: root.msgtype !== "m.image"
        content: root.isMedia ? root.content : ({})
    }

    Loader {
        id: shown
        sourceComponent: !root.isMedia ? null
            : (mediaLoader.status === "unavailable" && root.msgtype !== "m.file") ? unavailable
            : (root.msgtype === "m.image" || root.msgtype === "m.video") ? thumb
            : root.msgtype === "m.audio" ? audio : file
    }

    Component {
        id: unavailable
        MediaUnavailable { body: root.content.body || ""; reason: mediaLoader.errorText; width: 240; height: implicitHeight }
    }
    Component {
        id: thumb
        MediaThumbnail {
            loader: mediaLoader
            body: root.content.body || ""
            onOpenRequested: root.openViewer({
                content: root.content, type: root.msgtype === "m.video" ? "video" : "image",
                filename: root.content.body || "", sender: root.senderName, timestamp: root.timestamp })
        }
    }
    Component { id: audio; AudioContent { loader: mediaLoader; info: root.content.info || ({}); width: 220; height: 48 } }
    Component { id: file; FileContent { loader: mediaLoader; body: root.content.body || ""; width: 260; height: 52 } }
}
