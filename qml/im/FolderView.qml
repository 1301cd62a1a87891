// One folder in the main column: the path from the root folder down to it (each step opens
// that folder; "Folders" leaves them all), its picture, name and chat count, then its
// subfolders and rooms as in the tree.
import QtQuick
import QtQuick.Layouts
import kit
import Halvion 1.0

Rectangle {
    id: view
    property NavigationStore navigation
    property FoldersStore folders
    property RoomListStore roomStore
    property string folderId
    signal roomActivated(string roomId)
    signal folderActivated(string folderId)
    signal rootRequested()
    signal roomMenuRequested(string roomId, Item item, real x, real y)

    property var folder: folders && folderId ? folders.getFolderById(folderId) : ({})
    property var path: folders && folderId ? folders.getFolderPath(folderId) : []
    function refresh() {
        folder = folders && folderId ? folders.getFolderById(folderId) : ({})
        path = folders && folderId ? folders.getFolderPath(folderId) : []
    }
    onFolderIdChanged: refresh()
    Connections {
        target: view.folders
        function onChanged() { view.refresh() }
    }

    color: Theme.bgSurface
    Accessible.role: Accessible.Pane
    Accessible.name: folder.name || ""

    FolderTreeModel {
        id: content
        folders: view.folders
        rooms: view.roomStore
        rootFolderId: view.folderId
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        Row {
            objectName: "folderBreadcrumb"
            Layout.fillWidth: true
            Layout.margins: Theme.space4
            Layout.bottomMargin: Theme.space2
            spacing: Theme.space1
            LinkButton {
                anchors.verticalCenter: parent.verticalCenter
                text: I18n.t("folders.title")
                onClicked: view.rootRequested()
            }
            Repeater {
                model: view.path
                delegate: Row {
                    required property string modelData
                    required property int index
                    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                    spacing: Theme.space1
                    Text { anchors.verticalCenter: parent.verticalCenter; text: "/"; color: Theme.textMuted; font.family: Theme.fontFamily; font.pixelSize: Theme.fontBody }
                    LinkButton {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: index < view.path.length - 1
                        text: view.folders ? (view.folders.getFolderById(modelData).name || "") : ""
                        onClicked: view.folderActivated(modelData)
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: index === view.path.length - 1
                        text: view.folder.name || ""
                        color: Theme.textPrimary
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontBody
                        font.weight: Theme.weightSemibold
                    }
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: Theme.space4
            Layout.rightMargin: Theme.space4
            Layout.bottomMargin: Theme.space3
            spacing: Theme.space3
            FolderAvatar {
                size: 48
                icon: view.folder.icon || ""
                color: view.folder.color || ""
                avatarUrl: view.folder.avatarUrl || ""
                name: view.folder.name || ""
            }
            ColumnLayout {
                spacing: 0
                Text {
                    text: view.folder.name || ""
                    color: Theme.textPrimary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSection
                    font.weight: Theme.weightSemibold
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    text: I18n.t("folders.chat_count", { count: view.folder.chatCount || 0 })
                    color: Theme.textMuted
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSecondary
                }
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.border }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            ListView {
                id: list
                objectName: "folderContent"
                anchors.fill: parent
                anchors.margins: Theme.space2
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                keyNavigationEnabled: true
                activeFocusOnTab: true
                model: content
                Accessible.role: Accessible.List
                Accessible.name: view.folder.name || ""
                delegate: Loader {
                    id: rowLoader
                    width: ListView.view.width
                    required property bool isFolder
                    required property int level
                    required property string folderId
                    required property string name
                    required property string icon
                    required property string color
                    required property string avatarUrl
                    required property int chatCount
                    required property bool hasChildren
                    required property string roomId
                    required property string preview
                    required property double timestamp
                    required property int unreadCount
                    required property bool isEncrypted
                    required property bool isDirect
                    required property string presence
                    sourceComponent: isFolder ? folderRow : roomRow
                    Component {
                        id: folderRow
                        FolderItem {
                            folderId: rowLoader.folderId
                            folderName: rowLoader.name
                            folderIcon: rowLoader.icon
                            folderColor: rowLoader.color
                            avatarUrl: rowLoader.avatarUrl
                            level: rowLoader.level
                            chatCount: rowLoader.chatCount
                            hasChildren: false
                            onClicked: view.folderActivated(rowLoader.folderId)
                        }
                    }
                    Component {
                        id: roomRow
                        FolderRoomRow {
                            roomId: rowLoader.roomId
                            roomName: rowLoader.name
                            avatarUrl: rowLoader.avatarUrl
                            preview: rowLoader.preview
                            timeText: view.navigation && rowLoader.timestamp > 0
                                ? view.navigation.formatTime(rowLoader.timestamp, I18n.t("common.yesterday")) : ""
                            unreadCount: rowLoader.unreadCount
                            isEncrypted: rowLoader.isEncrypted
                            isDirect: rowLoader.isDirect
                            presence: rowLoader.presence
                            level: 0
                            onClicked: view.roomActivated(rowLoader.roomId)
                            onMenuRequested: (x, y) => view.roomMenuRequested(rowLoader.roomId, this, x, y)
                        }
                    }
                }
            }
            EmptyState {
                anchors.centerIn: parent
                visible: list.count === 0
                iconName: "folder"
                title: I18n.t("folders.chat_count", { count: 0 })
            }
        }
    }
}
