// Unlocking this device from the prompt panel: the recovery key, or the recovery phrase when
// the account's key was made from one. "Device verified!" shows, then `verified`.
import QtQuick

RecoveryKeyForm {
    id: tile
    property bool hasPassphrase: false
    objectName: "manualVerificationTile"
    phraseOffered: hasPassphrase
    actionsShown: false
    onClosed: if (succeeded) tile.unlocked()
    signal unlocked()
}
