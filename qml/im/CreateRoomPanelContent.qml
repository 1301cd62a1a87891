// The "create-room" panel: a direct chat with one user ("dm"), an invite-only encrypted group
// ("group") or a public group ("public"). Enter submits (Shift+Enter is a new line in the
// description); the panel's frame closes it on Escape. Errors show under the form and the
// input stays for another try.
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Halvion 1.0
import kit

FocusScope {
    id: content
    property string roomType: "group"
    property MatrixClient client: null
    // Pre-filled user ID of a direct chat.
    property string userId
    // The new (or, for a direct chat, found) room; then the panel is done.
    signal created(string roomId, string roomType)
    signal done()

    readonly property bool isDm: roomType === "dm"
    readonly property bool busy: creator.busy
    readonly property bool canSubmit: !busy && (isDm ? userField.text.length > 0 : nameField.text.trim().length > 0)

    function submit() {
        if (!canSubmit) return
        if (isDm) creator.startDirectChat(userField.text)
        else creator.createGroup(roomType, nameField.text, descriptionField.text)
    }
    function focusFirst() {
        if (isDm) userField.forceFieldFocus()
        else nameField.forceFieldFocus()
    }

    Component.onCompleted: { userField.text = userId; focusFirst() }
    onRoomTypeChanged: Qt.callLater(focusFirst)

    RoomCreator {
        id: creator
        client: content.client
        onCreated: (roomId, kind, isNew) => {
            content.created(roomId, kind)
            content.done()
        }
    }

    Flickable {
        anchors.fill: parent
        contentHeight: form.implicitHeight + 2 * Theme.space6
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: form
            x: Theme.space6
            y: Theme.space6
            width: Math.min(content.width - 2 * Theme.space6, 480)
            spacing: Theme.space4

            Text {
                objectName: "createRoomHint"
                Layout.fillWidth: true
                // The hint names the own server, so it follows the client.
                text: { void creator.ownUserId; return creator.hint(content.roomType) }
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
            }

            // Direct chat: the user to talk to.
            TextField {
                id: userField
                field.objectName: "createRoomUserId"
                visible: content.isDm
                Layout.fillWidth: true
                label: I18n.t("create_room.user_id")
                placeholderText: I18n.t("create_room.user_id_placeholder")
                readOnly: content.busy
                field.inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                onAccepted: content.submit()
            }
            // People of the server's user directory whose name or ID matches; a pick fills the field.
            UserDirectorySearch {
                id: directorySearch
                client: content.client
                term: content.isDm ? userField.text : ""
            }
            ColumnLayout {
                objectName: "directoryResults"
                visible: content.isDm && directorySearch.results.length > 0
                    && !(directorySearch.results.length === 1 && directorySearch.results[0].userId === userField.text)
                Layout.fillWidth: true
                spacing: 0
                Repeater {
                    model: content.isDm ? directorySearch.results : []
                    delegate: T.AbstractButton {
                        id: result
                        required property var modelData
                        Layout.fillWidth: true
                        implicitHeight: 44
                        focusPolicy: Qt.StrongFocus
                        hoverEnabled: true
                        Accessible.role: Accessible.ListItem
                        Accessible.name: modelData.name ? modelData.name + ", " + modelData.userId : modelData.userId
                        Keys.onReturnPressed: clicked()
                        onClicked: {
                            userField.text = modelData.userId
                            userField.forceFieldFocus()
                        }
                        background: Rectangle {
                            radius: Theme.radiusInput
                            color: result.hovered ? Theme.bgHover : "transparent"
                            FocusRing { target: result; targetRadius: Theme.radiusInput }
                        }
                        contentItem: RowLayout {
                            spacing: Theme.space3
                            Avatar {
                                Layout.leftMargin: Theme.space2
                                size: 28
                                name: result.modelData.name || result.modelData.userId
                                seed: result.modelData.userId
                                source: result.modelData.avatarUrl || ""
                            }
                            Text {
                                Layout.fillWidth: true
                                text: result.modelData.name ? result.modelData.name + "  " + result.modelData.userId : result.modelData.userId
                                elide: Text.ElideRight
                                textFormat: Text.PlainText
                                color: Theme.textPrimary
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.fontBody
                            }
                        }
                    }
                }
            }
            Text {
                visible: content.isDm
                Layout.fillWidth: true
                text: I18n.t("create_room.if_a_conversation_already_exists")
                wrapMode: Text.Wrap
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontCaption
            }

            // Group or public group: name and description.
            TextField {
                id: nameField
                field.objectName: "createRoomName"
                visible: !content.isDm
                Layout.fillWidth: true
                label: content.roomType === "public"
                    ? I18n.t("create_room.public_room_name")
                    : I18n.t("create_room.group_name")
                placeholderText: content.roomType === "public"
                    ? I18n.t("create_room.enter_public_room_name")
                    : I18n.t("create_room.enter_group_name")
                readOnly: content.busy
                onAccepted: content.submit()
            }
            ColumnLayout {
                visible: !content.isDm
                Layout.fillWidth: true
                spacing: Theme.space1
                Text {
                    id: descriptionLabel
                    text: I18n.t("create_room.description") + " "
                        + I18n.t("create_room.optional")
                    color: Theme.textSecondary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSecondary
                    font.weight: Theme.weightMedium
                }
                T.TextArea {
                    id: descriptionField
                    objectName: "createRoomDescription"
                    Layout.fillWidth: true
                    // Three lines of text.
                    implicitHeight: 3 * Math.ceil(fontInfo.height) + topPadding + bottomPadding
                    FontMetrics { id: fontInfo; font: descriptionField.font }
                    padding: Theme.space2
                    leftPadding: Theme.space3
                    rightPadding: Theme.space3
                    wrapMode: TextEdit.Wrap
                    readOnly: content.busy
                    color: Theme.textPrimary
                    placeholderText: I18n.t("create_room.add_a_description")
                    placeholderTextColor: Theme.textMuted
                    selectionColor: Theme.accent
                    selectedTextColor: Theme.colorOnAccent
                    selectByMouse: true
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    Accessible.role: Accessible.EditableText
                    Accessible.name: descriptionLabel.text
                    Accessible.multiLine: true
                    KeyNavigation.tab: cancelButton
                    KeyNavigation.backtab: nameField.field
                    Keys.onReturnPressed: (event) => {
                        if (event.modifiers & Qt.ShiftModifier) { event.accepted = false; return }
                        content.submit()
                    }
                    Keys.onEnterPressed: content.submit()
                    background: Rectangle {
                        radius: Theme.radiusInput
                        color: Theme.bgSurface
                        border.width: 1
                        border.color: descriptionField.activeFocus ? Theme.accent : Theme.border
                        Text {
                            x: descriptionField.leftPadding
                            y: descriptionField.topPadding
                            width: descriptionField.width - descriptionField.leftPadding - descriptionField.rightPadding
                            text: descriptionField.placeholderText
                            visible: descriptionField.length === 0 && descriptionField.preeditText.length === 0
                            color: descriptionField.placeholderTextColor
                            font: descriptionField.font
                            elide: Text.ElideRight
                            Accessible.ignored: true
                        }
                    }
                }
            }

            Text {
                id: errorLine
                objectName: "createRoomError"
                visible: text.length > 0
                Layout.fillWidth: true
                text: creator.errorText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.critical
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSecondary
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }

            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: Theme.space2
                spacing: Theme.space2
                Item { Layout.fillWidth: true }
                Button {
                    id: cancelButton
                    objectName: "createRoomCancel"
                    kind: "secondary"
                    text: I18n.t("common.cancel")
                    onClicked: content.done()
                }
                Button {
                    id: createButton
                    objectName: "createRoomSubmit"
                    kind: "primary"
                    enabled: content.canSubmit
                    text: content.busy ? I18n.t("create_room.creating")
                        : content.isDm ? I18n.t("create_room.start_chat")
                        : I18n.t("common.create")
                    onClicked: content.submit()
                }
            }
        }
    }
}
