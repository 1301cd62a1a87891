// The running call: a dark floating panel in the bottom-right corner (wider for video calls),
// or, expanded, over the whole window with the window's own full screen at hand. It names the
// direction and the other side, shows the media, the state and the time since the call
// started, and has the controls: microphone, camera, screen and "End".
import QtQuick
import QtQuick.Window
import kit
import Halvion 1.0

Item {
    id: panel
    objectName: "activeCallPanel"
    // The call (CallInfo) and the slot's flags.
    property var call: ({})
    property bool muted: false
    property bool cameraOff: false
    property bool sharing: false
    property bool expanded: false
    signal endRequested()
    signal muteToggleRequested()
    signal videoToggleRequested()
    signal screenshareToggleRequested()

    readonly property bool showVideo: !!call.isVideo && !cameraOff
    // A voice call (or one answered without video) has its camera off.
    readonly property bool cameraShownOff: cameraOff || !call.isVideo
    readonly property string peerLabel: call.remoteDisplayName || call.remoteUserId || call.roomId || ""
    readonly property real rem: 16
    readonly property bool fullScreen: Window.window ? Window.window.visibility === Window.FullScreen : false
    property real now: Date.now()

    anchors.fill: parent

    function elapsed() {
        if (!call.startedAt) return ""
        const s = Math.max(0, Math.floor((now - call.startedAt) / 1000))
        const mm = Math.floor(s / 60), ss = s % 60
        return (mm < 10 ? "0" : "") + mm + ":" + (ss < 10 ? "0" : "") + ss
    }
    function leaveFullScreen() {
        if (fullScreen && Window.window) Window.window.showNormal()
    }
    Timer {
        interval: 1000
        repeat: true
        running: panel.visible && !!panel.call.callId
        onTriggered: panel.now = Date.now()
    }

    Rectangle {
        id: frame
        objectName: "activeCallFrame"
        readonly property real cornerWidth: Math.min((panel.call.isVideo ? 24 : 20) * panel.rem, panel.width - 2 * panel.rem)
        x: panel.expanded ? 0 : panel.width - width - Theme.space4
        y: panel.expanded ? 0 : panel.height - height - Theme.space4
        width: panel.expanded ? panel.width : cornerWidth
        height: panel.expanded ? panel.height : body.implicitHeight + 2 * Theme.space4
        radius: panel.expanded ? 0 : Theme.radiusCard
        color: "#111318"
        border.color: panel.expanded ? "transparent" : Theme.border
        border.width: 1
        Accessible.role: Accessible.Pane
        Accessible.name: panel.call.direction === "incoming" ? I18n.t("calls.incoming_call") : I18n.t("calls.outgoing_call")

        // The panel takes its clicks; the window behind stays usable around the corner panel.
        MouseArea { anchors.fill: parent }

        Column {
            id: body
            x: Theme.space4
            y: Theme.space4
            width: parent.width - 2 * Theme.space4
            height: panel.expanded ? parent.height - 2 * Theme.space4 : implicitHeight
            spacing: Theme.space3

            Item {
                width: parent.width
                height: Math.max(heading.implicitHeight, layoutButtons.implicitHeight)
                Column {
                    id: heading
                    anchors.left: parent.left
                    anchors.right: layoutButtons.left
                    anchors.rightMargin: Theme.space2
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Text {
                        objectName: "callDirection"
                        text: panel.call.direction === "incoming" ? I18n.t("calls.incoming_call") : I18n.t("calls.outgoing_call")
                        color: "#A6ADBB"
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontCaption
                    }
                    Text {
                        objectName: "callPeer"
                        width: parent.width
                        elide: Text.ElideRight
                        text: panel.peerLabel
                        color: "#E8EAED"
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontTitle
                        font.weight: Theme.weightSemibold
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
                Row {
                    id: layoutButtons
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: Theme.space1
                    Button {
                        objectName: "callFullscreenButton"
                        visible: panel.expanded
                        kind: "ghost"
                        text: panel.fullScreen ? I18n.t("calls.exit_fullscreen") : I18n.t("calls.fullscreen")
                        onClicked: {
                            if (!Window.window) return
                            if (panel.fullScreen) Window.window.showNormal()
                            else Window.window.showFullScreen()
                        }
                    }
                    Button {
                        objectName: "callLayoutButton"
                        kind: "ghost"
                        text: panel.expanded ? I18n.t("calls.collapse") : I18n.t("calls.expand")
                        onClicked: {
                            if (panel.expanded) panel.leaveFullScreen()
                            panel.expanded = !panel.expanded
                        }
                    }
                }
            }

            CallMediaStreams {
                id: streams
                objectName: "callMedia"
                width: parent.width
                height: panel.expanded ? Math.max(0, body.height - y - footer.height - body.spacing) : implicitHeight
                visible: height > 0
                callId: panel.call.callId || ""
                showVideo: panel.showVideo
                layout: panel.expanded ? "expanded" : "corner"
                placeholderLabel: panel.peerLabel
            }

            Column {
                id: footer
                width: parent.width
                spacing: Theme.space3
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: Theme.space2
                    Text {
                        objectName: "callState"
                        text: (panel.call.state || "").toUpperCase()
                        color: "#A6ADBB"
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontCaption
                        font.letterSpacing: 1
                        Accessible.role: Accessible.StaticText
                        Accessible.name: panel.call.state || ""
                    }
                    Text {
                        objectName: "callTimer"
                        visible: text.length > 0 && panel.call.state === "connected"
                        text: panel.elapsed()
                        color: "#A6ADBB"
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontCaption
                    }
                }
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: Theme.space3
                    CallActionButton {
                        objectName: "callMuteButton"
                        label: panel.muted ? I18n.t("calls.unmute_microphone") : I18n.t("calls.mute_microphone")
                        iconName: panel.muted ? "mic-off" : "mic"
                        fill: panel.muted ? Theme.critical : "#2C3340"
                        onClicked: panel.muteToggleRequested()
                    }
                    CallActionButton {
                        objectName: "callCameraButton"
                        label: panel.cameraShownOff ? I18n.t("calls.camera_on") : I18n.t("calls.camera_off")
                        iconName: panel.cameraShownOff ? "video-off" : "video"
                        fill: panel.cameraShownOff ? Theme.critical : "#2C3340"
                        onClicked: panel.videoToggleRequested()
                    }
                    CallActionButton {
                        objectName: "callScreenButton"
                        label: panel.sharing ? I18n.t("calls.stop_sharing") : I18n.t("calls.share_screen")
                        iconName: "monitor"
                        fill: panel.sharing ? Theme.critical : "#2C3340"
                        onClicked: panel.screenshareToggleRequested()
                    }
                    CallActionButton {
                        objectName: "endCallButton"
                        label: I18n.t("calls.end")
                        iconName: "phone-off"
                        fill: Theme.critical
                        onClicked: panel.endRequested()
                    }
                }
            }
        }
    }
}
