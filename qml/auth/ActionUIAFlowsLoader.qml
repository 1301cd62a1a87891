// Shows in-app authentication for an action: the first flow made only of supported stages
// (`ActionUIA`), or the caller's `unsupported` view when there is none.
import QtQuick
import Halvion 1.0

Item {
    id: root
    // An ActionUIAState the signed-in feature got from its 401 challenge.
    property ActionUIAState uia: null
    property Component unsupported
    anchors.fill: parent

    ActionUIA {
        uia: root.uia && root.uia.supported ? root.uia : null
    }
    Loader {
        anchors.fill: parent
        active: root.uia !== null && !root.uia.supported && root.uia.outcome === "running"
        sourceComponent: root.unsupported
    }
}
