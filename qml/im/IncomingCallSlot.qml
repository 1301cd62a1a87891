// Where the incoming call shows: the overlay view the VoIP provider registered, while there is
// an incoming call. The view gets `call` and answers through `answerRequested(video)` and
// `rejectRequested()`.
import QtQuick
import Halvion 1.0

Loader {
    id: slot
    ProviderSlots { id: providerSlots }
    objectName: "incomingCallSlot"
    active: !!providerSlots.incomingCall.callId && providerSlots.incomingCallOverlay.toString().length > 0
    source: active ? providerSlots.incomingCallOverlay : ""
    onLoaded: {
        item.call = Qt.binding(() => providerSlots.incomingCall)
        if (item.answerRequested) item.answerRequested.connect((video) => providerSlots.answerCall(providerSlots.incomingCall.callId, !!video))
        if (item.rejectRequested) item.rejectRequested.connect(() => providerSlots.rejectCall(providerSlots.incomingCall.callId))
    }
}
