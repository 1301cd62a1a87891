// The key-creation flow with its ending: SetupVerification, then "Setup complete" with Done.
// `done(created)` tells the host whether a key was made (the "device-verification-setup"
// panel and the prompt panel close or step back on it).
import QtQuick
import QtQuick.Layouts
import Halvion 1.0
import kit

FocusScope {
    id: content
    property MatrixClient client: null
    property string cancelText: ""
    property bool complete: false
    signal done(bool created)
    signal keyCreated()
    objectName: "deviceVerificationSetup"
    implicitHeight: complete ? completeCol.implicitHeight : flow.implicitHeight

    SetupVerification {
        id: flow
        width: parent.width
        visible: !content.complete
        focus: !content.complete
        client: content.client
        cancelText: content.cancelText
        onFinished: content.complete = true
        onCancelled: content.done(false)
        onKeyCreated: content.keyCreated()
    }
    ColumnLayout {
        id: completeCol
        objectName: "setupComplete"
        width: parent.width
        visible: content.complete
        spacing: Theme.space3
        Icon {
            name: "circle-check"
            size: 32
            color: Theme.success
        }
        StepText { kind: "title"; text: I18n.t("secret_storage.setup_complete") }
        StepText { text: I18n.t("secret_storage.your_recovery_key_has_been") }
        Button {
            objectName: "setupDone"
            Layout.alignment: Qt.AlignRight
            text: I18n.t("recovery_key.done")
            onClicked: content.done(flow.controller.created)
        }
    }
}
