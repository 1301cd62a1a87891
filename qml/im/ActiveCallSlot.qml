// Where the call in progress shows: the panel view the VoIP provider registered, while there
// is an active call. The view gets `call` and the slot's three flags (muted, camera off,
// sharing; each set from its toggle's answer) and acts through `endRequested()`,
// `muteToggleRequested()`, `videoToggleRequested()` and `screenshareToggleRequested()`.
import QtQuick
import Halvion 1.0

Loader {
    id: slot
    property bool muted: false
    property bool cameraOff: false
    property bool sharing: false
    ProviderSlots { id: providerSlots }
    readonly property string callId: providerSlots.activeCall.callId || ""
    onCallIdChanged: {
        muted = false
        cameraOff = false
        sharing = false
    }
    objectName: "activeCallSlot"
    active: callId.length > 0 && providerSlots.activeCallPanel.toString().length > 0
    source: active ? providerSlots.activeCallPanel : ""
    onLoaded: {
        item.call = Qt.binding(() => providerSlots.activeCall)
        item.muted = Qt.binding(() => slot.muted)
        item.cameraOff = Qt.binding(() => slot.cameraOff)
        item.sharing = Qt.binding(() => slot.sharing)
        item.endRequested.connect(() => providerSlots.endCall(slot.callId))
        item.muteToggleRequested.connect(() => providerSlots.toggleMute(slot.callId, (v) => slot.muted = v))
        item.videoToggleRequested.connect(() => providerSlots.toggleVideo(slot.callId, (v) => slot.cameraOff = v))
        item.screenshareToggleRequested.connect(() => providerSlots.toggleScreenshare(slot.callId, (v) => slot.sharing = v))
    }
}
