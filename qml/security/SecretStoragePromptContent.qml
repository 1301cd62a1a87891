// The "secret-storage-prompt" panel. Set-up: what the recovery key is for, then the creation
// flow ("Skip for now" closes). Restore: enter the key (or phrase), reset and create a new one,
// or go on without the history after a warning. `mode` "setup" or "restore" picks the start;
// without it the account's default key decides.
import QtQuick
import QtQuick.Layouts
import Halvion 1.0
import kit

FocusScope {
    id: content
    property MatrixClient client: null
    property SecretStorageWatcher watcher: null
    property string mode: ""
    // setupInfo, setupCreate, restoreInfo, restoreEnter, restoreReset, restoreSkipConfirm.
    property string view: mode === "setup" ? "setupInfo" : mode === "restore" ? "restoreInfo"
        : watcher && watcher.defaultKeyId.length > 0 ? "restoreInfo" : "setupInfo"
    signal closeRequested()
    objectName: "secretStoragePrompt"

    Flickable {
        anchors.fill: parent
        contentHeight: col.implicitHeight + 2 * Theme.space6
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: col
            x: Theme.space6
            y: Theme.space6
            width: Math.min(content.width - 2 * Theme.space6, 480)
            spacing: Theme.space3

            // setupInfo
            ColumnLayout {
                visible: content.view === "setupInfo"
                Layout.fillWidth: true
                spacing: Theme.space3
                Icon { name: "shield"; size: 32; color: Theme.accent }
                StepText { kind: "title"; text: I18n.t("secret_storage.recovery_key_setup") }
                StepText { text: I18n.t("secret_storage.setup_description") }
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: infoRow.implicitHeight + 2 * Theme.space3
                    radius: Theme.radiusInput
                    color: Theme.bgElevated
                    border.color: Theme.border
                    RowLayout {
                        id: infoRow
                        anchors.fill: parent
                        anchors.margins: Theme.space3
                        spacing: Theme.space2
                        Icon { Layout.alignment: Qt.AlignTop; name: "info"; size: 16; color: Theme.accent }
                        StepText { kind: "hint"; color: Theme.textSecondary; text: I18n.t("secret_storage.setup_info") }
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    Button {
                        objectName: "promptSkip"
                        kind: "secondary"
                        text: I18n.t("secret_storage.skip_for_now")
                        onClicked: content.closeRequested()
                    }
                    Item { Layout.fillWidth: true }
                    Button {
                        objectName: "promptCreate"
                        text: I18n.t("secret_storage.create_recovery_key")
                        onClicked: content.view = "setupCreate"
                    }
                }
            }

            // setupCreate and restoreReset: the creation flow.
            Loader {
                Layout.fillWidth: true
                active: content.view === "setupCreate" || content.view === "restoreReset"
                visible: active
                sourceComponent: DeviceVerificationSetupContent {
                    client: content.client
                    cancelText: I18n.t("common.back")
                    onKeyCreated: if (content.watcher) content.watcher.recheck()
                    onDone: (created) => {
                        if (created) content.closeRequested()
                        else content.view = content.view === "restoreReset" ? "restoreInfo" : "setupInfo"
                    }
                }
            }

            // restoreInfo
            ColumnLayout {
                visible: content.view === "restoreInfo"
                Layout.fillWidth: true
                spacing: Theme.space3
                Icon { name: "key"; size: 32; color: Theme.accent }
                StepText { kind: "title"; text: I18n.t("security.recovery_key") }
                StepText { text: I18n.t("recovery_key.to_access_encrypted_messages_enter") }
                Button {
                    objectName: "promptEnterKey"
                    Layout.fillWidth: true
                    text: I18n.t("recovery_key.enter_key")
                    enabled: !!content.watcher && content.watcher.hasKeyDescription
                    onClicked: content.view = "restoreEnter"
                }
                Button {
                    objectName: "promptReset"
                    Layout.fillWidth: true
                    kind: "secondary"
                    text: I18n.t("recovery_key.reset_and_create_new")
                    onClicked: content.view = "restoreReset"
                }
                Button {
                    objectName: "promptSkipHistory"
                    Layout.fillWidth: true
                    kind: "ghost"
                    text: I18n.t("recovery_key.continue_without_history")
                    onClicked: content.view = "restoreSkipConfirm"
                }
            }

            // restoreEnter
            ColumnLayout {
                visible: content.view === "restoreEnter"
                Layout.fillWidth: true
                spacing: Theme.space3
                StepText { kind: "title"; text: I18n.t("recovery_key.enter_recovery_key") }
                StepText { text: I18n.t("recovery_key.to_access_encrypted_messages_enter") }
                Loader {
                    id: tileLoader
                    Layout.fillWidth: true
                    active: content.view === "restoreEnter"
                    sourceComponent: ManualVerificationTile {
                        client: content.client
                        hasPassphrase: !!content.watcher && content.watcher.hasPassphrase
                        onUnlocked: content.closeRequested()
                        Component.onCompleted: focusFirst()
                    }
                }
                Button {
                    objectName: "promptEnterBack"
                    kind: "secondary"
                    text: I18n.t("common.back")
                    onClicked: content.view = "restoreInfo"
                }
            }

            // restoreSkipConfirm
            ColumnLayout {
                visible: content.view === "restoreSkipConfirm"
                Layout.fillWidth: true
                spacing: Theme.space3
                Icon { name: "alert-triangle"; size: 32; color: Theme.warning }
                StepText { kind: "title"; text: I18n.t("recovery_key.warning") }
                StepText { text: I18n.t("recovery_key.you_wont_be_able_to") }
                RowLayout {
                    Layout.fillWidth: true
                    Button {
                        objectName: "promptSkipBack"
                        kind: "secondary"
                        text: I18n.t("common.back")
                        onClicked: content.view = "restoreInfo"
                    }
                    Item { Layout.fillWidth: true }
                    Button {
                        objectName: "promptSkipConfirm"
                        kind: "danger"
                        text: I18n.t("recovery_key.continue_without_history")
                        onClicked: content.closeRequested()
                    }
                }
            }
        }
    }
}
