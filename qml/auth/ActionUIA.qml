// One stage at a time of the chosen flow, framed by "Step n/m" and the cancel button. Nothing
// is shown once every stage is completed or the action finished.
import QtQuick
import Halvion 1.0
import kit

UIAFlowOverlay {
    id: root
    property ActionUIAState uia
    shown: uia !== null && uia.outcome === "running" && uia.stageType.length > 0
    current: uia ? uia.current : 1
    total: uia ? uia.total : 1
    onCancelled: uia.cancel()

    Loader {
        anchors.centerIn: parent
        // The stage dialog takes the Loader's width (at most a dialog's width).
        width: Math.min(448, root.width - 2 * Theme.space4)
        height: item ? item.implicitHeight : 0
        focus: true
        sourceComponent: !root.uia ? null
                         : root.uia.stageType === "m.login.password" ? passwordStage
                         : root.uia.stageType === "m.login.sso" ? ssoStage : null
    }
    Component { id: passwordStage; PasswordStage { uia: root.uia } }
    Component { id: ssoStage; SSOStage { uia: root.uia } }
}
