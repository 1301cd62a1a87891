// The composer at the bottom of a chat: blocked notice, reply strip, security marks, the text
// field (Enter or Shift+Enter sends, following sendOnEnter), the send button and the attach
// button with its upload ring. Images pasted or files dropped are sent as attachments. With an
// empty field the send button is the microphone: recording replaces the field with a red strip
// and the elapsed time, and a second press sends the voice message.
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import Halvion 1.0
import kit

Item {
    id: root
    property MessageSender sender
    property bool deviceVerified: false
    property bool decryptionProblems: false
    property bool pollFormOpen: false
    property bool emotionsFormOpen: false
    signal deviceListRequested()
    signal recoveryKeyRequested()
    // The poll button: opens (or closes) the poll form above the composer.
    signal pollRequested()
    // The emotions button: opens (or closes) the emotion picker above the composer.
    signal emotionsRequested()

    readonly property bool blocked: !!sender && sender.sendBlockedReason !== ""
    readonly property bool uploading: !!sender && sender.attachments.uploading
    readonly property bool sendOnEnter: SettingsStore.sendOnEnter
    // The edit bar takes the place of the text field while a message is edited.
    readonly property bool editing: !!sender && sender.isEditing
    readonly property VoiceMessage voice: sender ? sender.voice : null
    readonly property bool recording: !!voice && voice.isRecording
    // The send button is the voice button while there is nothing to send.
    readonly property bool voiceButton: recording || !(sender && sender.hasMessage)

    function clock(seconds) {
        return Math.floor(seconds / 60) + ":" + ("0" + (seconds % 60)).slice(-2)
    }

    implicitHeight: column.implicitHeight + Theme.space2 * 2

    function focusField() { field.forceActiveFocus() }
    // Puts `text` at the caret (replacing a selection) and gives the field the focus.
    function insertAtCaret(text) {
        field.remove(field.selectionStart, field.selectionEnd)
        field.insert(field.cursorPosition, text)
        field.forceActiveFocus()
    }

    Rectangle { anchors.fill: parent; color: Theme.bgSurface }
    Rectangle { width: parent.width; height: 1; color: Theme.border }

    DropArea {
        id: drop
        anchors.fill: parent
        keys: ["text/uri-list"]
        onDropped: (event) => {
            if (root.sender && !root.blocked && event.hasUrls) {
                root.sender.attachFiles(event.urls)
                event.acceptProposedAction()
            }
        }
    }
    Rectangle {
        anchors.fill: parent
        visible: drop.containsDrag && !root.blocked
        color: Theme.accent
        opacity: 0.08
        border.color: Theme.accent
        border.width: 2
    }

    Column {
        id: column
        x: Theme.space4
        y: Theme.space2
        width: parent.width - Theme.space4 * 2
        spacing: Theme.space2

        Text {
            visible: root.blocked
            width: parent.width
            text: root.blocked ? I18n.t(root.sender.sendBlockedKey) : ""
            textFormat: Text.PlainText
            color: Theme.warning
            font.pixelSize: Theme.fontSecondary
            wrapMode: Text.Wrap
        }

        // A refused or failed attachment says why (the text stays until the next upload).
        Text {
            objectName: "uploadError"
            visible: !!root.sender && root.sender.attachments.uploadState === "error" && text.length > 0
            width: parent.width
            text: root.sender ? root.sender.attachments.uploadError : ""
            textFormat: Text.PlainText
            color: Theme.critical
            font.pixelSize: Theme.fontSecondary
            wrapMode: Text.Wrap
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }

        // Why recording could not start (until the next attempt).
        Text {
            objectName: "voiceError"
            visible: text.length > 0
            width: parent.width
            text: root.voice ? root.voice.recordingErrorText : ""
            textFormat: Text.PlainText
            color: Theme.critical
            font.pixelSize: Theme.fontSecondary
            wrapMode: Text.Wrap
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }

        // A recording whose upload failed is kept: send it again or drop it.
        Rectangle {
            objectName: "voiceUnsent"
            visible: !!root.voice && root.voice.unsentCount > 0
            width: parent.width
            height: visible ? 40 : 0
            radius: Theme.radiusInput
            color: Theme.bgApp
            border.color: Theme.critical
            border.width: 1
            Row {
                anchors.left: parent.left
                anchors.leftMargin: Theme.space3
                anchors.verticalCenter: parent.verticalCenter
                spacing: Theme.space2
                Icon { anchors.verticalCenter: parent.verticalCenter; name: "mic-off"; size: 16; color: Theme.critical }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.voice ? I18n.t("chat.voice_not_sent", { count: root.voice.unsentCount }) : ""
                    textFormat: Text.PlainText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    color: Theme.textPrimary
                    font.pixelSize: Theme.fontSecondary
                }
            }
            Row {
                anchors.right: parent.right
                anchors.rightMargin: Theme.space1
                anchors.verticalCenter: parent.verticalCenter
                spacing: Theme.space1
                Button {
                    objectName: "voiceRetry"
                    kind: "ghost"
                    text: I18n.t("common.retry")
                    onClicked: root.voice.retryUnsent()
                }
                Button {
                    objectName: "voiceDiscard"
                    kind: "ghost"
                    text: I18n.t("message.delete")
                    onClicked: root.voice.discardUnsent()
                }
            }
        }

        ReplyStrip {
            width: parent.width
            // Hidden, not dropped, while an edit is open.
            visible: !!reply.eventId && !root.editing
            reply: root.sender ? root.sender.replyTo : ({})
            onCancelled: root.sender.clearReply()
        }

        Loader {
            id: editLoader
            width: parent.width
            active: root.editing
            visible: active
            sourceComponent: EditMessageBar { sender: root.sender }
        }

        Row {
            id: inputRow
            visible: !root.editing
            width: parent.width
            spacing: Theme.space2

            SecurityGrid {
                anchors.verticalCenter: parent.verticalCenter
                encrypted: !!root.sender && root.sender.isEncrypted
                direct: !!root.sender && root.sender.isDirect
                deviceVerified: root.deviceVerified
                decryptionProblems: root.decryptionProblems
                onEnableEncryptionRequested: root.sender.enableEncryption()
                onDeviceListRequested: root.deviceListRequested()
                onRecoveryKeyRequested: root.recoveryKeyRequested()
            }

            Rectangle {
                id: fieldBox
                width: inputRow.width - x - sendButton.width - (pollButton.visible ? pollButton.width + inputRow.spacing : 0)
                       - (emotionsButton.visible ? emotionsButton.width + inputRow.spacing : 0)
                       - attachButton.width - inputRow.spacing * 2
                height: Math.max(40, Math.min(192, field.implicitHeight))
                radius: Theme.radiusInput
                color: Theme.bgApp
                border.color: field.activeFocus ? Theme.accent : Theme.border
                border.width: 1

                // While recording the field gives way to the recording strip.
                Rectangle {
                    id: recordingStrip
                    objectName: "recordingStrip"
                    anchors.fill: parent
                    visible: root.recording
                    radius: Theme.radiusInput
                    color: Qt.rgba(Theme.critical.r, Theme.critical.g, Theme.critical.b, 0.14)
                    border.color: Theme.critical
                    border.width: 1
                    Accessible.role: Accessible.StaticText
                    Accessible.name: elapsed.text + " " + hint.text
                    Row {
                        anchors.left: parent.left
                        anchors.leftMargin: Theme.space3
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: Theme.space3
                        Rectangle {
                            id: dot
                            width: 10; height: 10; radius: 5
                            anchors.verticalCenter: parent.verticalCenter
                            color: Theme.critical
                            SequentialAnimation on opacity {
                                running: recordingStrip.visible
                                loops: Animation.Infinite
                                NumberAnimation { to: 0.25; duration: 600; easing.type: Easing.InOutSine }
                                NumberAnimation { to: 1; duration: 600; easing.type: Easing.InOutSine }
                            }
                        }
                        Text {
                            id: elapsed
                            objectName: "recordingElapsed"
                            anchors.verticalCenter: parent.verticalCenter
                            text: root.clock(root.voice ? root.voice.recordingDuration : 0)
                            color: Theme.textPrimary
                            font.pixelSize: Theme.fontBody
                            font.weight: Font.DemiBold
                        }
                        Text {
                            id: hint
                            anchors.verticalCenter: parent.verticalCenter
                            text: I18n.t("chat.recording_hint")
                            textFormat: Text.PlainText
                            color: Theme.textSecondary
                            font.pixelSize: Theme.fontSecondary
                            elide: Text.ElideRight
                        }
                    }
                }

                ScrollView {
                    anchors.fill: parent
                    visible: !root.recording
                    clip: true
                    ScrollBar.vertical: ScrollBar { Accessible.name: I18n.t("chat.type_message") }
                    // The text wraps; there is nothing to scroll sideways.
                    ScrollBar.horizontal: ScrollBar { policy: ScrollBar.AlwaysOff; Accessible.ignored: true }
                    TextArea {
                        id: field
                        objectName: "composerField"
                        placeholderText: I18n.t("chat.type_message")
                        placeholderTextColor: Theme.textMuted
                        color: Theme.textPrimary
                        font.pixelSize: Theme.fontBody
                        wrapMode: TextEdit.Wrap
                        textFormat: TextEdit.PlainText
                        selectByMouse: true
                        leftPadding: Theme.space3
                        rightPadding: Theme.space3
                        topPadding: 10
                        bottomPadding: 10
                        background: null
                        text: root.sender ? root.sender.messageText : ""
                        onTextChanged: if (root.sender && root.sender.messageText !== text) root.sender.messageText = text
                        Accessible.name: I18n.t("chat.type_message")

                        Keys.onPressed: (event) => {
                            if (event.matches(StandardKey.Paste)) {
                                // Image items go out as attachments; anything else pastes normally.
                                if (root.sender && root.sender.pasteClipboardImages())
                                    event.accepted = true
                                return
                            }
                            // Tab and Shift+Tab move on to the next control like everywhere
                            // else; Ctrl+Tab types a tab character.
                            if (event.key === Qt.Key_Tab || event.key === Qt.Key_Backtab) {
                                event.accepted = true
                                if (event.key === Qt.Key_Tab && (event.modifiers & Qt.ControlModifier)) {
                                    field.remove(field.selectionStart, field.selectionEnd)
                                    field.insert(field.cursorPosition, "\t")
                                    return
                                }
                                const forward = event.key === Qt.Key_Tab && !(event.modifiers & Qt.ShiftModifier)
                                const next = field.nextItemInFocusChain(forward)
                                if (next && next !== field)
                                    next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
                                return
                            }
                            if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter)
                                return
                            // While an input method composes, Enter belongs to it.
                            if (field.inputMethodComposing)
                                return
                            const shift = (event.modifiers & Qt.ShiftModifier) !== 0
                            const sends = root.sendOnEnter ? !shift : shift
                            if (!sends)
                                return
                            event.accepted = true
                            if (!root.blocked)
                                root.send()
                        }
                    }
                }
            }

            IconButton {
                id: sendButton
                anchors.verticalCenter: parent.verticalCenter
                size: 40
                objectName: "sendButton"
                iconName: root.recording ? "square" : root.voiceButton ? "mic" : "send"
                tone: root.recording ? "danger" : "accent"
                label: root.recording ? I18n.t("chat.stop_recording")
                     : root.voiceButton ? I18n.t("chat.record_voice")
                     : I18n.tOr("chat.send_message", "Send message")
                // A recording can always be stopped, also while sending is blocked.
                enabled: root.recording || (!root.blocked && !!root.sender
                                            && (root.sender.hasMessage || !(root.voice.isStarting || root.voice.isStopping)))
                onClicked: {
                    if (root.voiceButton)
                        root.voice.toggleRecording()
                    else
                        root.send()
                }
            }

            IconButton {
                id: emotionsButton
                objectName: "emotionsButton"
                anchors.verticalCenter: parent.verticalCenter
                // Hidden on narrow windows.
                visible: root.width >= 600
                size: 40
                // The first of the eight emotions stands for all of them.
                iconName: "emotion-" + TimelineText.emotions()[0].id
                label: I18n.t("chat.emotions")
                checked: root.emotionsFormOpen
                enabled: !root.blocked && !!root.sender
                onClicked: root.emotionsRequested()
            }

            IconButton {
                id: pollButton
                objectName: "pollButton"
                anchors.verticalCenter: parent.verticalCenter
                // Hidden on narrow windows.
                visible: root.width >= 600
                size: 40
                iconName: "list"
                label: I18n.t("chat.create_poll")
                checkable: false
                checked: root.pollFormOpen
                enabled: !root.blocked && !!root.sender
                onClicked: root.pollRequested()
            }

            Item {
                id: attachButton
                width: 40
                height: 40
                anchors.verticalCenter: parent.verticalCenter
                IconButton {
                    objectName: "attachButton"
                    anchors.fill: parent
                    size: 40
                    iconName: "paperclip"
                    label: I18n.t("chat.attach_file")
                    enabled: !root.blocked && !root.uploading
                    onClicked: fileDialog.open()
                }
                ProgressRing {
                    anchors.fill: parent
                    visible: root.uploading
                    value: root.sender ? root.sender.attachments.uploadProgress : 0
                }
            }
        }
    }

    function send() {
        if (!root.sender)
            return
        root.sender.sendMessage()
        field.forceActiveFocus()
    }

    FileDialog {
        id: fileDialog
        objectName: "attachDialog"
        fileMode: FileDialog.OpenFiles
        title: I18n.t("chat.attach_file")
        onAccepted: root.sender.attachFiles(selectedFiles)
    }
}
