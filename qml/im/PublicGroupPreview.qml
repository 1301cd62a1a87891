// The preview of a public group in the main column: back, avatar, name, a globe for
// world-readable rooms, member count, alias, Join (or "Joined"), and the topic.
import QtQuick
import QtQuick.Layouts
import "../kit"
import "texts.js" as Texts

Rectangle {
    id: preview
    property var room: ({})
    property bool joined: false
    property bool joining: false
    property string errorText
    signal backRequested()
    signal joinRequested(string roomIdOrAlias)

    readonly property string shownName: room.name ? room.name : room.alias ? room.alias : Texts.t("groups.unnamed_group")
    color: Theme.bgSurface
    Accessible.role: Accessible.Pane
    Accessible.name: shownName
    Keys.onEscapePressed: backRequested()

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
                label: Texts.t("common.back")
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
                    text: Texts.t("room.member_count", { count: preview.room.memberCount || 0 }) + " · "
                        + (preview.room.alias ? preview.room.alias : preview.room.roomId)
                    elide: Text.ElideRight
                    color: Theme.textSecondary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSecondary
                }
            }
            Text {
                visible: preview.joined
                text: Texts.t("groups.joined")
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
            }
            Button {
                objectName: "previewJoin"
                visible: !preview.joined
                kind: "primary"
                text: Texts.t("groups.join")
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
        Item { Layout.fillHeight: true }
        EmptyState {
            // Message previews come with peeking; a room that is not world-readable has none.
            visible: !preview.joined && !preview.room.worldReadable
            Layout.alignment: Qt.AlignHCenter
            iconName: "eye-off"
            title: Texts.t("groups.preview_not_available")
            hint: Texts.t("groups.preview_not_allowed") + "\n" + Texts.t("groups.join_to_see")
        }
        Item { Layout.fillHeight: true }
        Button {
            visible: !preview.joined
            Layout.alignment: Qt.AlignHCenter
            kind: "primary"
            text: Texts.t("groups.join_group")
            busy: preview.joining
            onClicked: preview.join()
        }
    }
}
