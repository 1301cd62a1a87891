// The selected room in the main column: its header; the conversation plugs in below.
import QtQuick
import QtQuick.Layouts
import "../kit"
import "texts.js" as Texts

Rectangle {
    id: view
    property var room: ({})      // the room's row: roomId, name, avatarUrl, isDirect
    property bool narrow: false
    signal backRequested()
    default property alias conversation: body.data

    readonly property string shownName: room.name ? room.name : Texts.t("room_settings.unnamed")
    color: Theme.bgSurface
    Accessible.role: Accessible.Pane
    Accessible.name: shownName

    Rectangle {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        height: 64
        color: Theme.bgSurface
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: view.narrow ? Theme.space2 : Theme.space4
            anchors.rightMargin: Theme.space4
            spacing: Theme.space3
            IconButton {
                visible: view.narrow
                iconName: "arrow-left"
                label: Texts.t("common.back")
                onClicked: view.backRequested()
            }
            Avatar {
                size: 40
                name: view.shownName
                seed: view.room.roomId || ""
                source: view.room.avatarUrl || ""
            }
            Text {
                Layout.fillWidth: true
                text: view.shownName
                elide: Text.ElideRight
                color: Theme.textPrimary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontTitle
                font.weight: Theme.weightSemibold
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
        }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.border }
    }
    Item {
        id: body
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }
}
