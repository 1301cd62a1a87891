// The full-window media viewer: a dark overlay with the sender and time on the left, Download
// and Close on the right; images fitted to the window, videos playing with controls. A click
// outside the media or Escape closes it. Download asks where to save; nothing else is written.
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtMultimedia
import Halvion 1.0
import kit

Popup {
    id: viewer
    property var media: ({})         // content, type ("image" | "video"), filename, sender, timestamp
    property MatrixClient client: null
    // Developer previews show a local picture instead of loading one.
    property url previewSource: ""

    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 800
    height: parent ? parent.height : 600
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape
    // Assistive technology meets the popup's own frame first: it carries the popup's name.
    Component.onCompleted: contentItem.parent.Accessible.name = Qt.binding(() => viewer.media.filename || I18n.t("message.media"))
    background: Rectangle { color: "#E6000000" }

    function show(d) { media = d; open() }

    function timeText(ms) {
        if (!ms) return ""
        var d = new Date(ms), now = new Date()
        var startToday = new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime()
        if (ms >= startToday) return Qt.formatTime(d, "HH:mm")
        if (ms >= startToday - 86400000) return I18n.tOr("common.yesterday", "Yesterday")
        if (ms >= startToday - 6 * 86400000) return Qt.locale("en_GB").dayName(d.getDay(), Locale.LongFormat)
        return d.getDate() + " " + Qt.locale("en_GB").monthName(d.getMonth(), Locale.ShortFormat)
    }

    MediaLoader {
        id: mediaLoader
        baseUrl: MediaService.baseUrl
        authenticatedMedia: MediaService.authenticatedMedia
        full: true
        content: viewer.opened ? (viewer.media.content || ({})) : ({})
    }

    contentItem: Item {
        MouseArea {
            // Outside the media: close.
            anchors.fill: parent
            onClicked: viewer.close()
        }

        Item {
            id: header
            width: parent.width
            height: 56
            Column {
                x: Theme.space4
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    text: viewer.media.sender || ""
                    textFormat: Text.PlainText
                    color: "white"
                    font.pixelSize: Theme.fontBody
                    font.weight: Theme.weightSemibold
                }
                Text {
                    text: viewer.timeText(viewer.media.timestamp)
                    color: "#B3FFFFFF"
                    font.pixelSize: Theme.fontCaption
                }
            }
            Row {
                anchors.right: parent.right
                anchors.rightMargin: Theme.space4
                anchors.verticalCenter: parent.verticalCenter
                spacing: Theme.space2
                IconButton {
                    iconName: "download"
                    size: 40
                    label: I18n.t("media.download")
                    enabled: mediaLoader.status === "ready"
                    opacity: enabled ? 1 : 0.4
                    contentItem: Item { Icon { anchors.centerIn: parent; name: "download"; size: 20; color: "white" } }
                    onClicked: saveDialog.open()
                }
                IconButton {
                    iconName: "x"
                    size: 40
                    label: I18n.t("common.close")
                    contentItem: Item { Icon { anchors.centerIn: parent; name: "x"; size: 20; color: "white" } }
                    onClicked: viewer.close()
                }
            }
        }

        Item {
            id: stage
            anchors.top: header.bottom
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.margins: Theme.space6

            Spinner { anchors.centerIn: parent; visible: mediaLoader.status === "loading"; color: "white" }
            MediaUnavailable {
                anchors.centerIn: parent
                visible: mediaLoader.status === "unavailable"
                width: 260
                height: implicitHeight
                reason: mediaLoader.errorText
                body: viewer.media.filename || ""
            }

            Image {
                id: picture
                visible: viewer.media.type !== "video"
                anchors.centerIn: parent
                width: Math.min(stage.width, implicitWidth > 0 ? implicitWidth : stage.width)
                height: Math.min(stage.height, implicitHeight > 0 ? implicitHeight : stage.height)
                fillMode: Image.PreserveAspectFit
                asynchronous: true
                source: viewer.previewSource.toString() !== "" ? viewer.previewSource
                        : mediaLoader.status === "ready" && viewer.media.type !== "video" ? mediaLoader.mediaUrl : ""
                Accessible.role: Accessible.Graphic
                Accessible.name: viewer.media.filename || I18n.t("message.media")
                MouseArea { anchors.centerIn: parent; width: picture.paintedWidth; height: picture.paintedHeight }
            }

            Item {
                visible: viewer.media.type === "video"
                anchors.fill: parent
                VideoOutput {
                    id: video
                    anchors.fill: parent
                    fillMode: VideoOutput.PreserveAspectFit
                    MouseArea { anchors.fill: parent; onClicked: playback.playing ? playback.pause() : playback.play() }
                }
                MediaPlayback {
                    id: playback
                    loader: mediaLoader
                    videoOutput: video
                }
                Connections {
                    target: mediaLoader
                    function onStateChanged() {
                        if (mediaLoader.status === "ready" && viewer.media.type === "video")
                            playback.play()
                    }
                }
                Row {
                    anchors.bottom: parent.bottom
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: Theme.space2
                    IconButton {
                        iconName: playback.playing ? "pause" : "play"
                        label: playback.playing ? I18n.t("media.pause") : I18n.t("media.play")
                        contentItem: Item { Icon { anchors.centerIn: parent; name: playback.playing ? "pause" : "play"; size: 18; color: "white" } }
                        onClicked: playback.playing ? playback.pause() : playback.play()
                    }
                    Slider {
                        width: 320
                        from: 0
                        to: Math.max(1, playback.duration)
                        value: playback.position
                        onMoved: playback.seek(value)
                    }
                }
            }
        }
    }

    onClosed: playback.pause()

    FileDialog {
        id: saveDialog
        fileMode: FileDialog.SaveFile
        currentFile: "file:///" + (viewer.media.filename || "download")
        onAccepted: mediaLoader.saveTo(selectedFile)
    }
}
