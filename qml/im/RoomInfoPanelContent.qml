// The "room-info" panel: the room's picture, encryption badge, name, member count and
// description; shortcuts to its settings and to inviting; its notification setting; members,
// media, files and links shared in the loaded history; leaving the room.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvion 1.0
import kit

FocusScope {
    id: content
    property string roomId
    property RoomListStore roomStore
    property NavigationStore navigation
    // The room was left (the page deselects it).
    signal roomLeft(string roomId)

    readonly property alias info: infoState
    property int tab: 0
    readonly property bool isDirect: infoState.isDirect
    readonly property var joinedMembers: infoState.members.filter(m => m.membership === "join")
    readonly property var invitedMembers: infoState.members.filter(m => m.membership === "invite")

    function pushPanel(type, extra) {
        navigation.pushPanel(type, Object.assign({ roomId: content.roomId }, extra || {}))
    }

    RoomInfoState {
        id: infoState
        roomStore: content.roomStore
        roomId: content.roomId
        onLeft: (roomId) => content.roomLeft(roomId)
    }

    // Whatever takes the keyboard focus is scrolled into view.
    Connections {
        target: content.Window.window
        ignoreUnknownSignals: true
        function onActiveFocusItemChanged() {
            const item = content.Window.activeFocusItem
            if (!item || !content.visible) return
            let p = item
            while (p && p !== column) p = p.parent
            if (!p) return
            const y = item.mapToItem(column, 0, 0).y + column.y
            if (y < flick.contentY) flick.contentY = Math.max(0, y - Theme.space4)
            else if (y + item.height > flick.contentY + flick.height)
                flick.contentY = Math.min(flick.contentHeight - flick.height, y + item.height - flick.height + Theme.space4)
        }
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: column.implicitHeight + 2 * Theme.space6
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { Accessible.name: I18n.t("room_info.members") }

        ColumnLayout {
            id: column
            x: Theme.space6
            y: Theme.space6
            width: Math.min(flick.width - 2 * Theme.space6, 560)
            spacing: Theme.space4

            // Profile of the room.
            ColumnLayout {
                Layout.fillWidth: true
                spacing: Theme.space2
                Avatar {
                    Layout.alignment: Qt.AlignHCenter
                    size: 96
                    name: infoState.name
                    seed: content.roomId
                    source: infoState.avatarUrl
                    square: !infoState.isDirect
                }
                Rectangle {
                    objectName: "roomInfoEncryptionBadge"
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: badgeRow.implicitWidth + 2 * Theme.space2
                    implicitHeight: 24
                    radius: Theme.radiusInput
                    color: Theme.bgSelected
                    Accessible.role: Accessible.StaticText
                    Accessible.name: badgeText.text
                    Row {
                        id: badgeRow
                        anchors.centerIn: parent
                        spacing: Theme.space1
                        Icon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: infoState.isEncrypted ? "lock" : "lock-open"
                            size: 14
                            color: infoState.isEncrypted ? Theme.success : Theme.textMuted
                        }
                        Text {
                            id: badgeText
                            text: infoState.isEncrypted ? I18n.t("chat.encrypted") : I18n.t("chat.not_encrypted")
                            color: infoState.isEncrypted ? Theme.success : Theme.textSecondary
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontCaption
                            font.weight: Theme.weightMedium
                        }
                    }
                }
                Text {
                    objectName: "roomInfoName"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: infoState.name
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                    color: Theme.textPrimary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSection
                    font.weight: Theme.weightSemibold
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    objectName: "roomInfoMemberCount"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: I18n.t("room_info.member_count", { count: infoState.memberCount })
                    textFormat: Text.PlainText
                    color: Theme.textSecondary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSecondary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Text {
                    objectName: "roomInfoTopic"
                    Layout.fillWidth: true
                    visible: infoState.topic.length > 0
                    horizontalAlignment: Text.AlignHCenter
                    text: infoState.topic
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.textSecondary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            // Shortcuts.
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                InfoRow {
                    objectName: "roomInfoSettings"
                    Layout.fillWidth: true
                    iconName: "settings"
                    title: content.isDirect ? I18n.t("settings.chat_title") : I18n.t("settings.group_title")
                    hint: I18n.t("room_info.access_history_encryption")
                    onClicked: content.pushPanel("room-settings")
                }
                InfoRow {
                    objectName: "roomInfoSecurity"
                    Layout.fillWidth: true
                    iconName: "shield"
                    title: I18n.t("room_info.security")
                    hint: I18n.t("room_info.verification_and_devices")
                    onClicked: content.pushPanel("room-settings")
                }
                InfoRow {
                    objectName: "roomInfoInvite"
                    Layout.fillWidth: true
                    visible: !content.isDirect
                    iconName: "user-plus"
                    title: I18n.t("room_info.invite_members")
                    hint: ""
                    onClicked: content.pushPanel("invite-user")
                }
            }

            // Deleting the whole history, for those who may redact.
            AutoDeleteState {
                id: deleter
                roomStore: content.roomStore
                roomId: content.roomId
            }
            DeleteAllSection {
                Layout.fillWidth: true
                deleter: deleter
            }

            // Notifications of this room.
            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: Theme.space3
                Layout.rightMargin: Theme.space3
                spacing: Theme.space3
                Icon {
                    name: infoState.muted ? "bell-off" : "bell"
                    size: 18
                    color: Theme.textSecondary
                }
                Switch {
                    id: muteSwitch
                    objectName: "roomInfoMute"
                    Layout.fillWidth: true
                    text: I18n.t("chat.mute")
                    checked: infoState.muted
                    enabled: !infoState.busy
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    contentItem: Text {
                        text: muteSwitch.text
                        color: Theme.textPrimary
                        font: muteSwitch.font
                        verticalAlignment: Text.AlignVCenter
                        rightPadding: muteSwitch.indicator.width + muteSwitch.spacing
                    }
                    onToggled: {
                        infoState.setMuted(checked)
                        // The switch shows what the push rules say, not the click.
                        checked = Qt.binding(() => infoState.muted)
                    }
                }
            }

            Text {
                objectName: "roomInfoError"
                Layout.fillWidth: true
                visible: text.length > 0
                text: infoState.errorText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.critical
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSecondary
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }

            Tabs {
                id: tabs
                objectName: "roomInfoTabs"
                Layout.fillWidth: true
                accessibleName: I18n.t("room_info.members")
                currentIndex: content.tab
                model: [
                    { text: I18n.t("room_info.members"), count: infoState.memberCount },
                    { text: I18n.t("room_info.media"), count: infoState.media.length },
                    { text: I18n.t("room_info.files"), count: infoState.files.length },
                    { text: I18n.t("room_info.links"), count: infoState.links.length }
                ]
                onActivated: (i) => content.tab = i
            }

            // Members.
            ColumnLayout {
                Layout.fillWidth: true
                visible: content.tab === 0
                spacing: 0
                InfoRow {
                    objectName: "roomInfoAddMembers"
                    Layout.fillWidth: true
                    visible: !content.isDirect && infoState.canInvite
                    iconName: "user-plus"
                    title: I18n.t("room_info.add_members")
                    onClicked: content.pushPanel("invite-user")
                }
                Repeater {
                    model: content.invitedMembers.concat(content.joinedMembers)
                    delegate: MemberRow {
                        required property var modelData
                        Layout.fillWidth: true
                        member: modelData
                        copy: (v) => infoState.copyText(v)
                        onClicked: if (!modelData.isSelf) content.pushPanel("user-profile", { userId: modelData.userId })
                    }
                }
            }

            // Media: thumbnails of plain (unencrypted) pictures and videos.
            Flow {
                Layout.fillWidth: true
                visible: content.tab === 1 && infoState.media.length > 0
                spacing: Theme.space2
                Repeater {
                    model: content.tab === 1 ? infoState.media : []
                    delegate: Image {
                        required property var modelData
                        width: 120
                        height: 120
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                        sourceSize: Qt.size(120 * Screen.devicePixelRatio, 120 * Screen.devicePixelRatio)
                        source: AvatarRule.pictureUrl(modelData.mxc, AvatarRule.mediaBaseUrl, 120, Screen.devicePixelRatio, true)
                        Accessible.role: Accessible.Graphic
                        Accessible.name: modelData.body || I18n.t("room_info.media")
                    }
                }
            }
            // Files.
            ColumnLayout {
                Layout.fillWidth: true
                visible: content.tab === 2 && infoState.files.length > 0
                spacing: Theme.space1
                Repeater {
                    model: content.tab === 2 ? infoState.files : []
                    delegate: RowLayout {
                        required property var modelData
                        Layout.fillWidth: true
                        spacing: Theme.space3
                        Accessible.role: Accessible.ListItem
                        Accessible.name: modelData.name + (modelData.size ? ", " + modelData.size : "")
                        Icon { name: "file"; size: 18; color: Theme.textSecondary }
                        Text {
                            Layout.fillWidth: true
                            text: modelData.name
                            elide: Text.ElideMiddle
                            textFormat: Text.PlainText
                            color: Theme.textPrimary
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontBody
                        }
                        Text {
                            visible: !!modelData.size
                            text: modelData.size || ""
                            color: Theme.textSecondary
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSecondary
                        }
                    }
                }
            }
            // Links.
            ColumnLayout {
                Layout.fillWidth: true
                visible: content.tab === 3 && infoState.links.length > 0
                spacing: Theme.space1
                Repeater {
                    model: content.tab === 3 ? infoState.links : []
                    delegate: RowLayout {
                        required property var modelData
                        Layout.fillWidth: true
                        spacing: Theme.space2
                        Accessible.role: Accessible.ListItem
                        Accessible.name: modelData.url
                        Icon { name: "link"; size: 16; color: Theme.textSecondary }
                        Text {
                            Layout.fillWidth: true
                            text: modelData.url
                            elide: Text.ElideMiddle
                            textFormat: Text.PlainText
                            color: Theme.accent
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontBody
                        }
                        CopyButton { value: modelData.url; copy: (v) => infoState.copyText(v) }
                        IconButton {
                            iconName: "external-link"
                            label: I18n.t("room_info.open_link")
                            onClicked: infoState.openUrl(modelData.url)
                        }
                    }
                }
            }
            Text {
                objectName: "roomInfoEmpty"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                visible: (content.tab === 1 && infoState.media.length === 0) || (content.tab === 2 && infoState.files.length === 0)
                    || (content.tab === 3 && infoState.links.length === 0)
                text: content.tab === 1 ? I18n.t("room_info.no_media")
                    : content.tab === 2 ? I18n.t("room_info.no_files") : I18n.t("room_info.no_links")
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            InfoRow {
                objectName: "roomInfoLeave"
                Layout.fillWidth: true
                Layout.topMargin: Theme.space4
                danger: true
                iconName: "log-out"
                title: content.isDirect ? I18n.t("chat.leave") : I18n.t("room_info.leave_group")
                enabled: !infoState.busy
                onClicked: leaveConfirm.open()
            }
        }
    }

    Popup {
        id: leaveConfirm
        objectName: "leaveConfirm"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        focus: true
        padding: 0
        background: null
        onOpened: leaveCancel.forceActiveFocus()
        // Assistive technology meets the popup's own frame first: it carries the dialog's title.
        Component.onCompleted: contentItem.parent.Accessible.name = Qt.binding(() => contentItem.title)
        contentItem: Dialog {
            title: I18n.t("room_info.leave_confirm_title", { name: infoState.name })
            message: content.isDirect ? I18n.t("room_info.leave_confirm_desc_chat") : I18n.t("room_info.leave_confirm_desc_group")
            buttons: [
                Button {
                    id: leaveCancel
                    kind: "secondary"
                    text: I18n.t("common.cancel")
                    onClicked: leaveConfirm.close()
                },
                Button {
                    objectName: "leaveConfirmButton"
                    kind: "danger"
                    text: content.isDirect ? I18n.t("chat.leave") : I18n.t("room_info.leave_group")
                    busy: infoState.busy
                    onClicked: { if (infoState.leave()) leaveConfirm.close() }
                }
            ]
        }
    }
}
