// Audio in a bubble: a round microphone mark and a play control, with the duration as m:ss.
import QtQuick
import Halvion 1.0
import kit

Rectangle {
    id: audio
    property MediaLoader loader
    property var info: ({})
    readonly property bool voice: !!loader && loader.isVoiceMessage

    implicitWidth: 220
    implicitHeight: 48
    radius: Theme.radiusInput
    color: voice ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.12) : Theme.bgApp

    function clock(ms) {
        var s = Math.floor(ms / 1000)
        return Math.floor(s / 60) + ":" + ("0" + (s % 60)).slice(-2)
    }

    MediaPlayback { id: playback; loader: audio.loader }

    Row {
        anchors.fill: parent
        anchors.margins: Theme.space2
        spacing: Theme.space2
        Rectangle {
            width: 32; height: 32; radius: 16
            anchors.verticalCenter: parent.verticalCenter
            color: Theme.accent
            Icon { anchors.centerIn: parent; name: "mic"; size: 16; color: Theme.colorOnAccent }
        }
        IconButton {
            anchors.verticalCenter: parent.verticalCenter
            iconName: playback.playing ? "pause" : "play"
            label: playback.playing ? I18n.t("media.pause") : I18n.t("media.play")
            enabled: !!audio.loader && audio.loader.status === "ready"
            onClicked: playback.playing ? playback.pause() : playback.play()
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            visible: playback.playing || audio.info.duration !== undefined
            text: playback.playing ? audio.clock(playback.position)
                                   : audio.clock(audio.info.duration || 0)
            color: Theme.textSecondary
            font.pixelSize: Theme.fontCaption
        }
    }
}
