// List column of the "folders" section: "Folders" / "Organize your chats", a search over the
// root folders, the tree (folder rows, and under an expanded folder its subfolders and rooms)
// and a bottom bar whose button creates a root folder (disabled at the limit). A folder's
// context-menu gesture opens its menu: Rename, Change icon/color, Create subfolder, Delete
// (asked first).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import kit
import Halvion 1.0

Rectangle {
    id: tree
    property NavigationStore navigation
    property FoldersStore folders
    property RoomListStore roomStore
    signal roomActivated(string roomId)
    signal folderActivated(string folderId)
    signal createRequested(string parentId)
    signal editRequested(string folderId, string mode)
    signal roomMenuRequested(string roomId, Item item, real x, real y)

    color: Theme.bgSurface

    FolderTreeModel {
        id: treeModel
        folders: tree.folders
        rooms: tree.roomStore
        search: searchField.text
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        SidebarHeader {
            Layout.fillWidth: true
            Layout.margins: Theme.space4
            Layout.bottomMargin: Theme.space3
            iconName: "folder"
            title: I18n.t("folders.title")
            subtitle: I18n.t("folders.subtitle")
        }
        SearchField {
            id: searchField
            objectName: "folderSearch"
            Layout.fillWidth: true
            Layout.leftMargin: Theme.space4
            Layout.rightMargin: Theme.space4
            Layout.bottomMargin: Theme.space2
            placeholderText: I18n.t("common.search")
            Keys.onDownPressed: { list.forceActiveFocus(); if (list.count > 0) list.currentIndex = 0 }
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            ListView {
                id: list
                objectName: "folderTree"
                anchors.fill: parent
                anchors.leftMargin: Theme.space2
                anchors.rightMargin: Theme.space2
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                keyNavigationEnabled: true
                highlightMoveDuration: 0
                activeFocusOnTab: true
                currentIndex: -1
                model: treeModel
                Accessible.role: Accessible.Tree
                Accessible.name: I18n.t("folders.title")
                onActiveFocusChanged: if (activeFocus && currentIndex < 0 && count > 0) currentIndex = 0

                function activate(i) {
                    const r = treeModel.get(i)
                    if (r.isFolder) {
                        tree.folderActivated(r.folderId)
                        treeModel.toggleExpanded(r.folderId)
                    } else if (r.roomId) {
                        tree.roomActivated(r.roomId)
                    }
                }
                Keys.onReturnPressed: activate(currentIndex)
                Keys.onEnterPressed: activate(currentIndex)
                Keys.onRightPressed: { const r = treeModel.get(currentIndex); if (r.isFolder) treeModel.setExpanded(r.folderId, true) }
                Keys.onLeftPressed: { const r = treeModel.get(currentIndex); if (r.isFolder) treeModel.setExpanded(r.folderId, false) }
                Keys.onPressed: (event) => {
                    if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
                        const r = treeModel.get(currentIndex)
                        if (r.isFolder) folderMenu.openForFolder(r.folderId, currentItem, -1, -1)
                        else if (r.roomId) tree.roomMenuRequested(r.roomId, currentItem, -1, -1)
                        event.accepted = true
                    }
                }

                delegate: Loader {
                    id: rowLoader
                    width: ListView.view.width
                    required property int index
                    required property bool isFolder
                    required property int level
                    required property string folderId
                    required property string name
                    required property string icon
                    required property string color
                    required property string avatarUrl
                    required property int chatCount
                    required property bool hasChildren
                    required property bool expanded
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
                            hasChildren: rowLoader.hasChildren
                            expanded: rowLoader.expanded
                            selected: !!tree.navigation && tree.navigation.currentFolderId === rowLoader.folderId
                            current: rowLoader.index === list.currentIndex
                            onClicked: { list.currentIndex = rowLoader.index; list.activate(rowLoader.index) }
                            onChevronClicked: treeModel.toggleExpanded(rowLoader.folderId)
                            onMenuRequested: (x, y) => folderMenu.openForFolder(rowLoader.folderId, this, x, y)
                        }
                    }
                    Component {
                        id: roomRow
                        FolderRoomRow {
                            roomId: rowLoader.roomId
                            roomName: rowLoader.name
                            avatarUrl: rowLoader.avatarUrl
                            preview: rowLoader.preview
                            timeText: tree.navigation && rowLoader.timestamp > 0
                                ? tree.navigation.formatTime(rowLoader.timestamp, I18n.t("common.yesterday")) : ""
                            unreadCount: rowLoader.unreadCount
                            isEncrypted: rowLoader.isEncrypted
                            isDirect: rowLoader.isDirect
                            presence: rowLoader.presence
                            level: rowLoader.level
                            selected: !!tree.navigation && tree.navigation.selectedRoomId === rowLoader.roomId
                            current: rowLoader.index === list.currentIndex
                            onClicked: { list.currentIndex = rowLoader.index; tree.roomActivated(rowLoader.roomId) }
                            onMenuRequested: (x, y) => tree.roomMenuRequested(rowLoader.roomId, this, x, y)
                        }
                    }
                }
            }
            EmptyState {
                anchors.centerIn: parent
                visible: !!tree.folders && tree.folders.isLoaded && list.count === 0
                iconName: searchField.text.trim().length > 0 ? "search" : "folder"
                title: searchField.text.trim().length > 0 ? I18n.t("search.no_results") : I18n.t("folders.no_folders")
                hint: searchField.text.trim().length > 0 ? "" : I18n.t("folders.create_folder_hint")
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 56
            color: Theme.bgSurface
            Rectangle { width: parent.width; height: 1; color: Theme.border }
            readonly property bool atLimit: !!tree.folders && tree.folders.rootCount >= tree.folders.maxRootFolders
            Button {
                objectName: "createFolderButton"
                anchors.centerIn: parent
                kind: "secondary"
                enabled: !parent.atLimit
                text: parent.atLimit ? I18n.t("folders.max_reached", { max: tree.folders.maxRootFolders })
                                     : I18n.t("folders.create_folder")
                onClicked: tree.createRequested("")
            }
        }
    }

    FolderContextMenu {
        id: folderMenu
        folders: tree.folders
        onRenameRequested: (id) => tree.editRequested(id, "rename")
        onStyleRequested: (id) => tree.editRequested(id, "style")
        onSubfolderRequested: (id) => tree.createRequested(id)
        onDeleteRequested: (id) => { deleteConfirm.folderId = id; deleteConfirm.open() }
    }

    Popup {
        id: deleteConfirm
        objectName: "deleteFolderConfirm"
        property string folderId
        readonly property var folder: tree.folders && folderId ? tree.folders.getFolderById(folderId) : ({})
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        focus: true
        padding: 0
        background: null
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onOpened: cancelDelete.forceActiveFocus()
        contentItem: Dialog {
            title: I18n.t("folders.delete_confirm", { name: deleteConfirm.folder.name || "" })
            buttons: [
                Button {
                    id: cancelDelete
                    kind: "secondary"
                    text: I18n.t("common.cancel")
                    onClicked: deleteConfirm.close()
                },
                Button {
                    objectName: "confirmDeleteFolder"
                    kind: "danger"
                    text: I18n.t("folders.delete")
                    onClicked: {
                        tree.folders.deleteFolder(deleteConfirm.folderId)
                        tree.folders.forceSave()
                        deleteConfirm.close()
                    }
                }
            ]
        }
    }
}
