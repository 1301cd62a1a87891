// The "room-settings" panel: tabs General (profile, access, address, directory, ID), Members
// and Permissions. Each choice is sent at once; the controls show what the room settingsState says.
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import QtQuick.Templates as T
import Halvion 1.0
import kit
import emoji

FocusScope {
    id: content
    property string roomId
    property RoomListStore roomStore
    property NavigationStore navigation
    // For the emoji board of the tag icons.
    property MatrixClient client: null

    readonly property alias settings: settingsState
    property int tab: 0
    property bool editing: false
    // "keep", "new" or "remove", and the picked file.
    property string avatarChoice: "keep"
    property url avatarFile
    property bool showAllMembers: false
    property bool idCopied: false
    property string pickError
    readonly property bool isDirect: settingsState.isDirect
    readonly property var levelOptions: [
        { value: 0, label: I18n.t("room_settings.member") },
        { value: 50, label: I18n.t("room_settings.moderator") },
        { value: 100, label: I18n.t("room_settings.admin") }
    ]

    function startEdit() {
        nameField.text = settingsState.roomName
        topicField.text = settingsState.topic
        avatarChoice = "keep"
        avatarFile = ""
        pickError = ""
        settingsState.clearError()
        editing = true
    }
    function cancelEdit() {
        editing = false
        avatarChoice = "keep"
        avatarFile = ""
        pickError = ""
        settingsState.clearError()
    }

    RoomSettingsState {
        id: settingsState
        roomStore: content.roomStore
        roomId: content.roomId
        onProfileSaved: content.cancelEdit()
    }

    Text {
        visible: !settingsState.known
        anchors.centerIn: parent
        text: I18n.t("room_settings.room_not_found")
        color: Theme.textSecondary
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontBody
    }

    FileDialog {
        id: avatarDialog
        objectName: "roomAvatarDialog"
        title: I18n.t("room_settings.upload")
        nameFilters: ["Images (*.png *.jpg *.jpeg *.gif *.webp *.bmp)", "* (*)"]
        // A file that cannot be a picture is refused at once (saving checks again).
        onAccepted: {
            content.pickError = settingsState.avatarRefusal(selectedFile)
            if (content.pickError.length > 0) return
            content.avatarFile = selectedFile
            content.avatarChoice = "new"
        }
    }

    Flickable {
        id: flick
        anchors.fill: parent
        visible: settingsState.known
        contentHeight: column.implicitHeight + 2 * Theme.space6
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { Accessible.name: I18n.t("room_settings.settings") }

        ColumnLayout {
            id: column
            x: Theme.space6
            y: Theme.space6
            width: Math.min(flick.width - 2 * Theme.space6, 560)
            spacing: Theme.space4

            Tabs {
                objectName: "roomSettingsTabs"
                Layout.fillWidth: true
                accessibleName: I18n.t("room_settings.settings")
                currentIndex: content.tab
                model: [I18n.t("room_settings.general"), I18n.t("room_settings.members"), I18n.t("room_settings.permissions")]
                onActivated: (i) => content.tab = i
            }

            // ---- General: profile
            ColumnLayout {
                Layout.fillWidth: true
                visible: content.tab === 0
                spacing: Theme.space2
                Avatar {
                    Layout.alignment: Qt.AlignHCenter
                    size: 96
                    name: settingsState.name
                    seed: content.roomId
                    square: !settingsState.isDirect
                    source: content.avatarChoice === "new" ? content.avatarFile
                        : content.avatarChoice === "remove" ? "" : settingsState.avatarUrl
                }
                Text {
                    objectName: "roomSettingsName"
                    visible: !content.editing
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: settingsState.name
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.textPrimary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSection
                    font.weight: Theme.weightSemibold
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    visible: !content.editing && settingsState.topic.length > 0
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: settingsState.topic
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.textSecondary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Text {
                    visible: !content.editing
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: I18n.t("room_settings.member_count", { count: settingsState.memberCount })
                    color: Theme.textSecondary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSecondary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Button {
                    objectName: "roomSettingsEdit"
                    Layout.alignment: Qt.AlignHCenter
                    visible: !content.editing && (settingsState.canEditName || settingsState.canEditTopic || settingsState.canEditAvatar)
                    kind: "secondary"
                    text: I18n.t("room_settings.edit")
                    onClicked: content.startEdit()
                }

                // Edit form.
                ColumnLayout {
                    visible: content.editing
                    Layout.fillWidth: true
                    spacing: Theme.space3
                    RowLayout {
                        Layout.alignment: Qt.AlignHCenter
                        spacing: Theme.space2
                        Button {
                            objectName: "roomAvatarUpload"
                            kind: "secondary"
                            enabled: settingsState.canEditAvatar && !settingsState.pending.profile
                            text: I18n.t("room_settings.upload")
                            onClicked: avatarDialog.open()
                        }
                        Button {
                            objectName: "roomAvatarRemove"
                            kind: "ghost"
                            enabled: settingsState.canEditAvatar && !settingsState.pending.profile
                                && (settingsState.avatarUrl.length > 0 || content.avatarChoice === "new")
                            text: I18n.t("room_settings.remove")
                            onClicked: { content.avatarChoice = "remove"; content.avatarFile = "" }
                        }
                    }
                    TextField {
                        id: nameField
                        field.objectName: "roomNameField"
                        Layout.fillWidth: true
                        label: I18n.t("common.name")
                        enabled: settingsState.canEditName
                        readOnly: !!settingsState.pending.profile
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: Theme.space1
                        Text {
                            id: topicLabel
                            text: I18n.t("create_room.description")
                            color: Theme.textSecondary
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSecondary
                            font.weight: Theme.weightMedium
                        }
                        T.TextArea {
                            id: topicField
                            objectName: "roomTopicField"
                            Layout.fillWidth: true
                            implicitHeight: 3 * Math.ceil(topicMetrics.height) + topPadding + bottomPadding
                            FontMetrics { id: topicMetrics; font: topicField.font }
                            padding: Theme.space2
                            leftPadding: Theme.space3
                            rightPadding: Theme.space3
                            wrapMode: TextEdit.Wrap
                            enabled: settingsState.canEditTopic
                            readOnly: !!settingsState.pending.profile
                            color: Theme.textPrimary
                            selectionColor: Theme.accent
                            selectedTextColor: Theme.colorOnAccent
                            selectByMouse: true
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontBody
                            Accessible.role: Accessible.EditableText
                            Accessible.name: topicLabel.text
                            Accessible.multiLine: true
                            background: Rectangle {
                                radius: Theme.radiusInput
                                color: Theme.bgSurface
                                border.width: 1
                                border.color: topicField.activeFocus ? Theme.accent : Theme.border
                            }
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: Theme.space2
                        Item { Layout.fillWidth: true }
                        Button {
                            objectName: "roomProfileCancel"
                            kind: "secondary"
                            enabled: !settingsState.pending.profile
                            text: I18n.t("common.cancel")
                            onClicked: content.cancelEdit()
                        }
                        Button {
                            objectName: "roomProfileSave"
                            kind: "primary"
                            busy: !!settingsState.pending.profile
                            text: I18n.t("common.save")
                            onClicked: settingsState.saveProfile(nameField.text, topicField.text, content.avatarChoice, content.avatarFile)
                        }
                    }
                }
            }

            Text {
                objectName: "roomSettingsError"
                Layout.fillWidth: true
                visible: text.length > 0
                text: settingsState.errorText.length > 0 ? settingsState.errorText : content.pickError
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.critical
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSecondary
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }

            // ---- General: access
            ColumnLayout {
                Layout.fillWidth: true
                visible: content.tab === 0
                spacing: Theme.space2
                Text {
                    text: I18n.t("room_settings.settings")
                    color: Theme.textPrimary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontTitle
                    font.weight: Theme.weightSemibold
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                SettingSelector {
                    objectName: "joinRuleSelector"
                    Layout.fillWidth: true
                    title: content.isDirect ? I18n.t("room_settings.chat_access") : I18n.t("room_settings.group_access")
                    description: I18n.t("room_settings.who_can_join")
                    options: [
                        { value: "invite", label: I18n.t("room_settings.invite_only") },
                        { value: "public", label: I18n.t("room_settings.public") }
                    ]
                    value: settingsState.joinRule
                    enabled: settingsState.canChangeJoinRule
                    pending: !!settingsState.pending.join_rule
                    onChosen: (v) => settingsState.setJoinRule(v)
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: Theme.space3
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Text {
                            Layout.fillWidth: true
                            text: I18n.t("room_settings.guest_access")
                            color: Theme.textPrimary
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontBody
                            font.weight: Theme.weightMedium
                        }
                        Text {
                            Layout.fillWidth: true
                            text: I18n.t("room_settings.guests_can_join")
                            color: Theme.textSecondary
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSecondary
                        }
                    }
                    Switch {
                        id: guestSwitch
                        objectName: "guestAccessSwitch"
                        Accessible.name: I18n.t("room_settings.guest_access")
                        checked: settingsState.guestsCanJoin
                        enabled: settingsState.canChangeGuestAccess && !settingsState.pending.guest_access
                        onToggled: {
                            settingsState.setGuestsCanJoin(checked)
                            checked = Qt.binding(() => settingsState.guestsCanJoin)
                        }
                    }
                }
                SettingSelector {
                    objectName: "historySelector"
                    Layout.fillWidth: true
                    title: I18n.t("room_settings.message_history")
                    description: I18n.t("room_settings.who_sees_past_messages")
                    options: [
                        { value: "shared", label: I18n.t("room_settings.all_messages") },
                        { value: "invited", label: I18n.t("room_settings.after_invitation") },
                        { value: "joined", label: I18n.t("room_settings.after_joining") },
                        { value: "world_readable", label: I18n.t("room_settings.everyone_including_guests") }
                    ]
                    value: settingsState.historyVisibility
                    enabled: settingsState.canChangeHistory
                    pending: !!settingsState.pending.history
                    onChosen: (v) => settingsState.setHistoryVisibility(v)
                }
                RowLayout {
                    Layout.fillWidth: true
                    Layout.minimumHeight: 48
                    spacing: Theme.space3
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Text {
                            Layout.fillWidth: true
                            text: I18n.t("room_settings.encryption")
                            color: Theme.textPrimary
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontBody
                            font.weight: Theme.weightMedium
                        }
                        Text {
                            objectName: "encryptionState"
                            Layout.fillWidth: true
                            text: settingsState.encrypted ? I18n.t("room_settings.messages_are_encrypted")
                                : settingsState.joinRule === "public" ? I18n.t("room_settings.not_available_for_public_groups")
                                : I18n.t("room_settings.messages_are_not_encrypted")
                            color: Theme.textSecondary
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSecondary
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                    Text {
                        visible: settingsState.encrypted || settingsState.joinRule === "public"
                        text: settingsState.encrypted ? I18n.t("room_settings.enabled") : I18n.t("room_settings.disabled")
                        color: settingsState.encrypted ? Theme.success : Theme.textMuted
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSecondary
                        font.weight: Theme.weightMedium
                    }
                    Button {
                        objectName: "enableEncryption"
                        visible: !settingsState.encrypted && settingsState.joinRule !== "public"
                        kind: "secondary"
                        enabled: settingsState.canEnableEncryption && !settingsState.pending.encryption
                        busy: !!settingsState.pending.encryption
                        text: I18n.t("room_settings.enable")
                        onClicked: encryptionConfirm.open()
                    }
                }

                // The room's address.
                ColumnLayout {
                    Layout.fillWidth: true
                    visible: !content.isDirect
                    spacing: Theme.space1
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: Theme.space2
                        TextField {
                            id: addressField
                            field.objectName: "roomAddressField"
                            Layout.fillWidth: true
                            label: I18n.t("room_settings.address")
                            placeholderText: "#name:" + settingsState.ownServer
                            text: settingsState.canonicalAlias
                            enabled: settingsState.canChangeAlias
                            readOnly: !!settingsState.pending.alias
                            field.inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                            onAccepted: settingsState.setAddress(text)
                        }
                        Button {
                            objectName: "roomAddressSave"
                            Layout.alignment: Qt.AlignBottom
                            kind: "secondary"
                            enabled: settingsState.canChangeAlias && !settingsState.pending.alias && addressField.text.trim().length > 0
                                && addressField.text.trim() !== settingsState.canonicalAlias
                            busy: !!settingsState.pending.alias
                            text: I18n.t("common.save")
                            onClicked: settingsState.setAddress(addressField.text)
                        }
                        Button {
                            objectName: "roomAddressRemove"
                            Layout.alignment: Qt.AlignBottom
                            visible: settingsState.canonicalAlias.length > 0
                            kind: "ghost"
                            enabled: settingsState.canChangeAlias && !settingsState.pending.alias
                            text: I18n.t("common.remove")
                            onClicked: { addressField.text = ""; settingsState.setAddress("") }
                        }
                    }
                    Text {
                        Layout.fillWidth: true
                        text: I18n.t("room_settings.address_hint")
                        wrapMode: Text.Wrap
                        color: Theme.textMuted
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontCaption
                    }
                }
            }

            // ---- General: directory (groups)
            ColumnLayout {
                Layout.fillWidth: true
                visible: content.tab === 0 && !content.isDirect
                spacing: Theme.space2
                Text {
                    text: I18n.t("room_settings.visibility")
                    color: Theme.textPrimary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontTitle
                    font.weight: Theme.weightSemibold
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: Theme.space3
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Text {
                            text: I18n.t("room_settings.publish_to_directory")
                            color: Theme.textPrimary
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontBody
                            font.weight: Theme.weightMedium
                        }
                        Text {
                            Layout.fillWidth: true
                            text: settingsState.joinRule === "invite" ? I18n.t("room_settings.invite_only_groups_cannot_be")
                                : I18n.t("room_settings.show_group_in_public_directory")
                            wrapMode: Text.Wrap
                            color: Theme.textSecondary
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSecondary
                        }
                    }
                    Switch {
                        objectName: "publishSwitch"
                        Accessible.name: I18n.t("room_settings.publish_to_directory")
                        checked: settingsState.published
                        enabled: settingsState.joinRule !== "invite" && !settingsState.pending.directory
                        onToggled: {
                            settingsState.setPublished(checked)
                            checked = Qt.binding(() => settingsState.published)
                        }
                    }
                }
                Text {
                    objectName: "directoryError"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: settingsState.directoryError
                    wrapMode: Text.Wrap
                    color: Theme.critical
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSecondary
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: text
                }
            }

            // ---- General: identifier
            InfoRow {
                objectName: "roomIdRow"
                Layout.fillWidth: true
                visible: content.tab === 0
                iconName: content.idCopied ? "check" : "copy"
                title: content.isDirect ? I18n.t("room_settings.chat_id") : I18n.t("room_settings.group_id")
                hint: content.roomId
                onClicked: {
                    settingsState.copyText(content.roomId)
                    content.idCopied = true
                    copiedTimer.restart()
                }
                Timer { id: copiedTimer; interval: 2000; onTriggered: content.idCopied = false }
            }

            // ---- Members
            ColumnLayout {
                Layout.fillWidth: true
                visible: content.tab === 1
                spacing: Theme.space1
                RowLayout {
                    Layout.fillWidth: true
                    Text {
                        Layout.fillWidth: true
                        text: I18n.t("room_settings.members") + " (" + settingsState.members.length + ")"
                        color: Theme.textPrimary
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontTitle
                        font.weight: Theme.weightSemibold
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    Button {
                        objectName: "roomSettingsInvite"
                        kind: "secondary"
                        text: I18n.t("room_settings.invite")
                        onClicked: content.navigation.pushPanel("invite-user", { roomId: content.roomId })
                    }
                }
                Repeater {
                    model: content.tab === 1 ? (content.showAllMembers ? settingsState.members : settingsState.members.slice(0, 20)) : []
                    delegate: MemberRow {
                        required property var modelData
                        Layout.fillWidth: true
                        member: modelData
                        copy: (v) => settingsState.copyText(v)
                        onClicked: if (!modelData.isSelf)
                            content.navigation.pushPanel("user-profile", { roomId: content.roomId, userId: modelData.userId })
                    }
                }
                Button {
                    objectName: "showAllMembers"
                    visible: !content.showAllMembers && settingsState.members.length > 20
                    kind: "ghost"
                    text: I18n.t("room_settings.show_all_count", { count: settingsState.members.length })
                    onClicked: content.showAllMembers = true
                }
            }

            // ---- Permissions
            ColumnLayout {
                Layout.fillWidth: true
                visible: content.tab === 2
                spacing: Theme.space1
                Repeater {
                    model: [
                        { field: "users_default", title: "room_settings.default_role", hint: "room_settings.role_for_new_members" },
                        { field: "events_default", title: "room_settings.send_messages", hint: "room_settings.who_can_send_messages" },
                        { field: "invite", title: "room_settings.invite", hint: "room_settings.who_can_invite_members" },
                        { field: "kick", title: "room_settings.kick", hint: "room_settings.who_can_kick_members" },
                        { field: "ban", title: "room_settings.ban", hint: "room_settings.who_can_ban_members" }
                    ]
                    delegate: SettingSelector {
                        required property var modelData
                        required property int index
                        objectName: "level-" + modelData.field
                        Layout.fillWidth: true
                        title: I18n.t(modelData.title)
                        description: I18n.t(modelData.hint)
                        options: content.levelOptions
                        value: settingsState.levels[modelData.field]
                        enabled: settingsState.canEditPermissions
                        pending: !!settingsState.pending[modelData.field]
                        openUpwards: index >= 3
                        onChosen: (v) => settingsState.setPowerLevel(modelData.field, v)
                    }
                }
                // The member tags' icons, picked from the emoji board.
                Text {
                    Layout.topMargin: Theme.space4
                    text: I18n.t("room_settings.tag_icons")
                    color: Theme.textPrimary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontTitle
                    font.weight: Theme.weightSemibold
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    Layout.fillWidth: true
                    text: I18n.t("room_settings.tag_icons_hint")
                    wrapMode: Text.Wrap
                    color: Theme.textSecondary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSecondary
                }
                Repeater {
                    model: settingsState.tagIcons
                    delegate: RowLayout {
                        id: tagRow
                        required property var modelData
                        readonly property bool hasIcon: modelData.text.length > 0 || modelData.image.length > 0
                        Layout.fillWidth: true
                        spacing: Theme.space3
                        Text {
                            Layout.fillWidth: true
                            text: tagRow.modelData.name
                            color: Theme.textPrimary
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontBody
                            font.weight: Theme.weightMedium
                        }
                        Spinner { visible: !!settingsState.pending["tag_icon_" + tagRow.modelData.level]; size: 16 }
                        T.AbstractButton {
                            id: tagIconButton
                            objectName: "tagIcon-" + tagRow.modelData.level
                            implicitWidth: 40
                            implicitHeight: 40
                            enabled: settingsState.canEditTagIcons && !settingsState.pending["tag_icon_" + tagRow.modelData.level]
                            hoverEnabled: true
                            focusPolicy: Qt.StrongFocus
                            Accessible.role: Accessible.Button
                            Accessible.name: I18n.t("room_settings.choose_tag_icon", { name: tagRow.modelData.name })
                            Accessible.description: tagRow.hasIcon ? (tagRow.modelData.text || "") : I18n.t("room_settings.no_tag_icon")
                            Keys.onReturnPressed: clicked()
                            Keys.onEnterPressed: clicked()
                            onClicked: content.openTagIconBoard(tagRow.modelData.level, tagIconButton)
                            background: Rectangle {
                                radius: Theme.radiusInput
                                color: tagIconButton.hovered ? Theme.bgHover : Theme.bgSelected
                                border.color: Theme.border
                                FocusRing { target: tagIconButton; targetRadius: Theme.radiusInput }
                            }
                            contentItem: Item {
                                opacity: tagIconButton.enabled ? 1 : 0.5
                                TagIconGlyph {
                                    anchors.centerIn: parent
                                    size: 22
                                    text: tagRow.modelData.text
                                    image: tagRow.modelData.image
                                }
                                Icon {
                                    anchors.centerIn: parent
                                    visible: !tagRow.hasIcon
                                    name: "plus"
                                    size: 18
                                    color: Theme.textSecondary
                                }
                            }
                        }
                        IconButton {
                            objectName: "removeTagIcon-" + tagRow.modelData.level
                            visible: tagRow.hasIcon && settingsState.canEditTagIcons
                            iconName: "x"
                            label: I18n.t("room_settings.remove_tag_icon", { name: tagRow.modelData.name })
                            enabled: !settingsState.pending["tag_icon_" + tagRow.modelData.level]
                            onClicked: settingsState.setTagIcon(tagRow.modelData.level, "")
                        }
                    }
                }
            }
        }
    }

    // The board for a tag's icon: emoji only, no typed reactions, nothing recorded as recent.
    function openTagIconBoard(level, origin) {
        tagIconBoard.level = level
        tagIconBoard.openAt(origin)
    }
    EmojiBoard {
        id: tagIconBoard
        property int level: 100
        client: content.client
        packRooms: [content.roomId]
        allowTextReaction: false
        recordRecent: false
        onEmojiChosen: (text, shortcode) => settingsState.setTagIcon(level, text)
        onCustomEmojiChosen: (mxc, shortcode) => settingsState.setTagIcon(level, mxc)
    }

    Popup {
        id: encryptionConfirm
        objectName: "encryptionConfirm"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        focus: true
        padding: 0
        background: null
        onOpened: encryptionCancel.forceActiveFocus()
        contentItem: Dialog {
            title: I18n.t("room_settings.enable_encryption")
            message: I18n.t("room_settings.encryption_cannot_be_disabled_after")
            buttons: [
                Button {
                    id: encryptionCancel
                    kind: "secondary"
                    text: I18n.t("common.cancel")
                    onClicked: encryptionConfirm.close()
                },
                Button {
                    objectName: "encryptionConfirmButton"
                    kind: "primary"
                    text: I18n.t("room_settings.enable")
                    onClicked: { settingsState.enableEncryption(); encryptionConfirm.close() }
                }
            ]
        }
    }
}
