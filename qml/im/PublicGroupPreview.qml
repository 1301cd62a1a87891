// The preview of a public group in the main column: back, avatar, name, a globe for
// world-readable rooms, member count, alias, Join (or "Joined"), the topic, and the last messages
// (joined rooms, and world-readable ones through a peek without joining).
import QtQuick
import QtQuick.Layouts
import Halvion 1.0
import kit

Rectangle {
    id: preview
    property var room: ({})
    property bool joined: false
    property bool joining: false
    property string errorText
    // The running client, for the messages (none: no messages).
    property MatrixClient client: null
    readonly property alias messages: messages
    signal backRequested()
    signal joinRequested(string roomIdOrAlias)

    readonly property string shownName: room.name ? room.name : room.alias ? room.alias : I18n.t("groups.unnamed_group")
    color: Theme.bgSurface
    Accessible.role: Accessible.Pane
    Accessible.name: shownName
    Keys.onEscapePressed: backRequested()

    PublicGroupMessages {
        id: messages
        client: preview.client
        // Only while the preview shows: closing it drops a running peek.
        roomId: preview.visible && preview.room.roomId ? preview.room.roomId : ""
        worldReadable: !!preview.room.worldReadable
    }

    function join() {
        if (joining || joined) return
        joinRequested(room.alias ? room.alias : room.roomId)
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Theme.space4
        spacing: Theme.space4
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.space3
            IconButton {
                iconName: "arrow-left"
                label: I18n.t("common.back")
                onClicked: preview.backRequested()
            }
            Avatar {
                size: 48
                square: true
                name: preview.shownName
                seed: preview.room.roomId || ""
                source: preview.room.avatarUrl || ""
                directFallback: true
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                RowLayout {
                    spacing: Theme.space2
                    Text {
                        Layout.fillWidth: true
                        text: preview.shownName
                        elide: Text.ElideRight
                        color: Theme.textPrimary
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSection
                        font.weight: Theme.weightSemibold
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    Icon {
                        visible: !!preview.room.worldReadable
                        name: "globe"
                        size: 16
                        color: Theme.textMuted
                    }
                }
                Text {
                    Layout.fillWidth: true
                    text: I18n.t("room.member_count", { count: preview.room.memberCount || 0 }) + " · "
                        + (preview.room.alias ? preview.room.alias : preview.room.roomId)
                    elide: Text.ElideRight
                    color: Theme.textSecondary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSecondary
                }
            }
            Text {
                visible: preview.joined
                text: I18n.t("groups.joined")
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
            }
            Button {
                objectName: "previewJoin"
                visible: !preview.joined
                kind: "primary"
                text: I18n.t("groups.join")
                busy: preview.joining
                onClicked: preview.join()
            }
        }
        Text {
            visible: !!preview.room.topic
            Layout.fillWidth: true
            text: preview.room.topic || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
        }
        Text {
            visible: preview.errorText.length > 0
            Layout.fillWidth: true
            text: preview.errorText
            wrapMode: Text.Wrap
            color: Theme.critical
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSecondary
        }
        ListView {
            id: messageList
            objectName: "previewMessages"
            visible: messages.status === "ready" && messages.count > 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: Theme.space3
            model: messages
            Accessible.role: Accessible.List
            Accessible.name: I18n.t("groups.preview_messages")
            onCountChanged: positionViewAtEnd()
            delegate: Column {
                width: ListView.view.width
                spacing: 2
                Accessible.role: Accessible.ListItem
                Accessible.name: model.senderName + ", " + timeText.text + ": " + model.body
                Row {
                    spacing: Theme.space2
                    Text {
                        text: model.senderName
                        textFormat: Text.PlainText
                        color: Theme.textPrimary
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSecondary
                        font.weight: Theme.weightSemibold
                    }
                    Text {
                        id: timeText
                        text: Qt.formatTime(new Date(model.timestamp), "HH:mm")
                        color: Theme.textMuted
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontCaption
                    }
                }
                Text {
                    width: parent.width
                    text: model.body
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.textPrimary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                }
            }
        }
        Item { Layout.fillHeight: true; visible: !messageList.visible }
        Spinner {
            visible: messages.status === "loading"
            Layout.alignment: Qt.AlignHCenter
            size: 32
        }
        Text {
            objectName: "previewMessagesError"
            visible: messages.status === "error"
            Layout.alignment: Qt.AlignHCenter
            text: messages.errorText
            textFormat: Text.PlainText
            color: Theme.critical
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
        EmptyState {
            objectName: "previewUnavailable"
            // Neither joined nor world-readable: nothing may be shown before joining.
            visible: messages.status === "unavailable"
            Layout.alignment: Qt.AlignHCenter
            iconName: "eye-off"
            title: I18n.t("groups.preview_not_available")
            hint: I18n.t("groups.preview_not_allowed") + "\n" + I18n.t("groups.join_to_see")
        }
        Item { Layout.fillHeight: true; visible: !messageList.visible }
        Button {
            visible: !preview.joined
            Layout.alignment: Qt.AlignHCenter
            kind: "primary"
            text: I18n.t("groups.join_group")
            busy: preview.joining
            onClicked: preview.join()
        }
    }
}
