// Where the provider's call views appear on the main screen: the incoming-call overlay while a
// call rings and the active-call panel while one runs. The slot keeps the panel's three flags
// and sets each from the result of its toggle; a new call starts with all of them off.
import QtQuick
import Halvion 1.0

Item {
    id: slots
    property SystemVoipProvider provider: null
    property Item backdrop: null
    readonly property var incomingCall: provider ? provider.incomingCall : ({})
    readonly property var activeCall: provider ? provider.activeCall : ({})
    property bool muted: false
    property bool cameraOff: false
    property bool sharing: false
    property string flagsCall

    onActiveCallChanged: {
        if ((activeCall.callId || "") !== flagsCall) {
            flagsCall = activeCall.callId || ""
            muted = false
            cameraOff = provider ? provider.cameraOffFor(flagsCall) : false
            sharing = false
        }
    }
    Connections {
        target: slots.provider
        function onToggled(what, callId, value) {
            if (callId !== slots.flagsCall) return
            if (what === "mute") slots.muted = value
            else if (what === "video") slots.cameraOff = value
            else if (what === "screenshare") slots.sharing = value
        }
    }

    ActiveCallPanel {
        visible: !!slots.activeCall.callId
        call: slots.activeCall
        muted: slots.muted
        cameraOff: slots.cameraOff
        sharing: slots.sharing
        onEndRequested: slots.provider.end(slots.activeCall.callId)
        onMuteToggleRequested: slots.provider.toggle("mute", slots.activeCall.callId)
        onVideoToggleRequested: slots.provider.toggle("video", slots.activeCall.callId)
        onScreenshareToggleRequested: slots.provider.toggle("screenshare", slots.activeCall.callId)
    }
    IncomingCallOverlay {
        anchors.fill: parent
        visible: !!slots.incomingCall.callId
        call: slots.incomingCall
        backdrop: slots.backdrop
        onAnswerRequested: function(video) { slots.provider.answer(slots.incomingCall.callId, video) }
        onRejectRequested: slots.provider.reject(slots.incomingCall.callId)
    }
}
