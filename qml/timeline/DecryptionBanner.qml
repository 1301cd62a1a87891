// The note above the composer when some messages of an encrypted room could not be decrypted:
// without the backup key on this device it offers the recovery-key form; with it, the messages
// are beyond recovery and the note can be dismissed until another room is opened.
import QtQuick
import Halvion 1.0
import kit

Banner {
    id: banner
    // The room shows at least one undecryptable message.
    property bool active: false
    // This device holds the key-backup private key.
    property bool keyBackupPresent: false
    // The recovery-key form is open in its place.
    property bool recoveryFormOpen: false
    property string roomId: ""
    property bool dismissedHere: false
    signal recoveryKeyRequested()

    objectName: "decryptionBanner"
    onRoomIdChanged: dismissedHere = false
    visible: active && !recoveryFormOpen && !(keyBackupPresent && dismissedHere)
    kind: "warning"
    text: keyBackupPresent ? I18n.t("chat.unrecoverable_banner") : I18n.t("chat.decryption_banner")
    actionText: keyBackupPresent ? I18n.t("common.dismiss") : I18n.t("chat.enter_key")
    onAction: {
        if (keyBackupPresent)
            dismissedHere = true
        else
            recoveryKeyRequested()
    }
}
