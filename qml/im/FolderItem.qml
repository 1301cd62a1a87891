// One folder row of the folder tree: indented by level, an expand chevron when it holds
// anything, the folder's picture, its name, "N chats" and the count as a badge.
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import kit
import Halvion 1.0

T.ItemDelegate {
    id: row
    property string folderId
    property string folderName
    property string folderIcon
    property string folderColor
    property string avatarUrl
    property int level: 0
    property int chatCount: 0
    property bool hasChildren: false
    property bool expanded: false
    property bool selected: false
    property bool current: false
    signal chevronClicked()
    signal menuRequested(real x, real y)

    implicitHeight: 56
    leftPadding: 12 + 16 * level
    rightPadding: Theme.space3
    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    Accessible.role: Accessible.TreeItem
    Accessible.name: folderName
    Accessible.description: I18n.t("folders.chat_count", { count: chatCount })
    Accessible.selected: selected

    // The right button opens the menu only: taken here, it never reaches the delegate as a click.
    MouseArea {
        anchors.fill: parent
        z: 1
        acceptedButtons: Qt.RightButton
        onClicked: (mouse) => row.menuRequested(mouse.x, mouse.y)
    }

    background: Rectangle {
        color: row.selected ? Theme.bgSelected : (row.hovered || row.current) ? Theme.bgHover : "transparent"
        radius: Theme.radiusInput
        Behavior on color { ColorAnimation { duration: Theme.motionFast; easing.type: Easing.OutCubic } }
        Rectangle {
            visible: row.current && row.ListView.view && row.ListView.view.activeFocus
            anchors.fill: parent
            anchors.margins: 1
            color: "transparent"
            border.width: Theme.focusRingWidth
            border.color: Theme.accent
            radius: Theme.radiusInput
        }
    }

    contentItem: RowLayout {
        spacing: Theme.space2
        Item {
            implicitWidth: 20
            implicitHeight: 20
            Icon {
                anchors.centerIn: parent
                visible: row.hasChildren
                name: row.expanded ? "chevron-down" : "chevron-right"
                size: 16
                color: Theme.textMuted
            }
            TapHandler {
                enabled: row.hasChildren
                onTapped: row.chevronClicked()
            }
        }
        FolderAvatar {
            size: 40
            icon: row.folderIcon
            color: row.folderColor
            avatarUrl: row.avatarUrl
            name: row.folderName
            Accessible.ignored: true
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                Layout.fillWidth: true
                text: row.folderName
                elide: Text.ElideRight
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                font.weight: Theme.weightSemibold
            }
            Text {
                Layout.fillWidth: true
                text: I18n.t("folders.chat_count", { count: row.chatCount })
                elide: Text.ElideRight
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSecondary
            }
        }
        Badge {
            count: row.chatCount
            muted: true
            Accessible.ignored: true
        }
    }
}
