// The 2×2 grid of security marks left of the composer: room encryption (click enables it after
// confirmation), this device's verification (direct chats), the recovery key, one empty slot.
import QtQuick
import QtQuick.Controls
import Halvion 1.0
import "../kit"

Grid {
    id: grid
    property bool encrypted: false
    property bool direct: false
    property bool deviceVerified: false
    property bool decryptionProblems: false
    signal enableEncryptionRequested()
    signal deviceListRequested()
    signal recoveryKeyRequested()

    columns: 2
    spacing: 2

    component Mark: IconButton {
        size: 32
        iconSize: 14
        width: 19
        height: 19
        showTooltip: true
    }

    Mark {
        iconName: grid.encrypted ? "lock" : "lock-open"
        label: grid.encrypted ? I18n.t("chat.encrypted") : I18n.t("chat.not_encrypted")
        tone: grid.encrypted ? "default" : "danger"
        // Green and inert once encrypted.
        enabled: !grid.encrypted
        opacity: 1
        contentItem: Item {
            Icon {
                anchors.centerIn: parent
                name: grid.encrypted ? "lock" : "lock-open"
                size: 14
                color: grid.encrypted ? Theme.success : Theme.critical
            }
        }
        onClicked: confirm.open()
    }
    Mark {
        visible: true
        opacity: grid.direct ? 1 : 0
        enabled: grid.direct
        iconName: "shield-check"
        label: I18n.t("verification.device_verification")
        contentItem: Item {
            Icon {
                anchors.centerIn: parent
                name: grid.deviceVerified ? "shield-check" : "shield"
                size: 14
                color: grid.deviceVerified ? Theme.success : Theme.critical
            }
        }
        onClicked: grid.deviceListRequested()
    }
    Mark {
        enabled: grid.encrypted
        iconName: "key"
        label: I18n.t("recovery_key.title")
        contentItem: Item {
            Icon {
                anchors.centerIn: parent
                name: "key"
                size: 14
                color: !grid.encrypted ? Theme.textMuted : grid.decryptionProblems ? Theme.critical : Theme.success
            }
        }
        onClicked: grid.recoveryKeyRequested()
    }
    Item { width: 19; height: 19 }

    Popup {
        id: confirm
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        padding: 0
        background: null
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
