// The security marks left of the composer, side by side: room encryption (click enables it after
// confirmation), this device's verification (direct chats only) and the recovery key. Each is a
// focusable button whose accessible name and tooltip say what it shows.
import QtQuick
import QtQuick.Controls
import Halvion 1.0
import kit

Row {
    id: grid
    property bool encrypted: false
    property bool direct: false
    property bool deviceVerified: false
    property bool decryptionProblems: false
    signal enableEncryptionRequested()
    signal deviceListRequested()
    signal recoveryKeyRequested()

    spacing: 0

    // A mark: a 32 px button with a 18 px icon in its state's colour; inert marks keep that
    // colour (a disabled button would grey it) but take no clicks.
    component Mark: IconButton {
        id: mark
        property color markColor: Theme.textSecondary
        property bool inert: false
        size: 32
        iconSize: 18
        tooltipPlacement: "above"
        // Inert marks still take Tab focus and show their tooltip, so the state can be read.
        focusPolicy: inert ? Qt.TabFocus : Qt.StrongFocus
        contentItem: Item {
            Icon {
                anchors.centerIn: parent
                name: mark.iconName
                size: mark.iconSize
                color: mark.markColor
            }
        }
    }

    Mark {
        id: lockMark
        objectName: "securityMarkEncryption"
        iconName: grid.encrypted ? "lock" : "lock-open"
        label: grid.encrypted ? I18n.t("chat.encrypted") : I18n.t("chat.not_encrypted")
        markColor: grid.encrypted ? Theme.success : Theme.critical
        // Green and inert once encrypted.
        inert: grid.encrypted
        onClicked: if (!inert) confirm.open()
    }
    Mark {
        objectName: "securityMarkDevice"
        visible: grid.direct
        iconName: grid.deviceVerified ? "shield-check" : "shield"
        label: grid.deviceVerified ? I18n.t("security.device_is_verified") : I18n.t("security.device_is_not_verified")
        markColor: grid.deviceVerified ? Theme.success : Theme.critical
        onClicked: grid.deviceListRequested()
    }
    Mark {
        objectName: "securityMarkRecoveryKey"
        iconName: "key"
        label: I18n.t("recovery_key.title")
        // Only encrypted rooms have keys to recover.
        inert: !grid.encrypted
        markColor: !grid.encrypted ? Theme.textMuted : grid.decryptionProblems ? Theme.critical : Theme.success
        onClicked: if (!inert) grid.recoveryKeyRequested()
    }

    Popup {
        id: confirm
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        padding: 0
        background: null
        onClosed: lockMark.forceActiveFocus()
        // Assistive technology meets the popup's own frame first: it carries the popup's name.
        Component.onCompleted: contentItem.parent.Accessible.name = Qt.binding(() => I18n.t("chat.not_encrypted"))
        contentItem: Dialog {
            title: I18n.t("chat.not_encrypted")
            message: I18n.t("chat.enable_encryption_confirm").replace(/\\n/g, "\n")
            buttons: [
                Button { kind: "secondary"; text: I18n.t("common.cancel"); onClicked: confirm.close() },
                Button {
                    text: I18n.tOr("common.enable", "Enable")
                    onClicked: { confirm.close(); grid.enableEncryptionRequested() }
                }
            ]
        }
    }
}
