// "Add to Folder" beside the room context menu: the folders of one level sorted by order, each
// checked when the room is in it, with an arrow into its subfolders; inside a level a back row
// goes up. Choosing a folder adds the room or takes it out (written 100 ms later) and closes;
// "Create Folder" opens the create panel for a root folder.
import QtQuick
import kit
import Halvion 1.0

ContextMenu {
    id: menu
    property FoldersStore folders
    property string roomId
    // The level shown: "" for the root folders.
    property string levelId
    property var entries: []
    // The folders holding the room when the menu opened.
    property var roomFolders: []
    signal createRequested()

    width: 220
    title: I18n.t("folders.add_to_folder")

    function refresh() {
        entries = folders ? folders.getChildFolders(levelId) : []
        roomFolders = folders ? folders.getFoldersForRoom(roomId) : []
    }
    function openBeside(id, item, x, y) {
        roomId = id
        levelId = ""
        refresh()
        if (x < 0) openFor(item)
        else openAt(item, x, y)
    }
    onLevelIdChanged: refresh()

    MenuItem {
        objectName: "folderPickerBack"
        visible: menu.levelId.length > 0
        height: visible ? implicitHeight : 0
        iconName: "arrow-left"
        text: { const f = menu.folders && menu.levelId ? menu.folders.getFolderById(menu.levelId) : ({}); return f.name || I18n.t("common.back") }
        onTriggered: {
            const f = menu.folders.getFolderById(menu.levelId)
            menu.levelId = f.parentId || ""
            menu.open()
        }
    }
    Instantiator {
        model: menu.entries
        delegate: MenuItem {
            required property var modelData
            text: modelData.name
            iconName: "folder"
            checkable: true
            checked: menu.roomFolders.indexOf(modelData.id) >= 0
            Accessible.checkable: true
            Accessible.checked: checked
            onTriggered: {
                if (menu.folders.folderHasRoom(modelData.id, menu.roomId)) menu.folders.removeRoomFromFolder(modelData.id, menu.roomId)
                else menu.folders.addRoomToFolder(modelData.id, menu.roomId)
                menu.folders.forceSaveSoon()
            }
            IconButton {
                visible: !!modelData.hasChildren
                anchors.right: parent.right
                anchors.rightMargin: 28
                anchors.verticalCenter: parent.verticalCenter
                iconName: "chevron-right"
                label: I18n.t("folders.open_subfolders")
                onClicked: { menu.levelId = modelData.id }
            }
        }
        onObjectAdded: (index, object) => menu.insertItem(index + 1, object)
        onObjectRemoved: (index, object) => menu.removeItem(object)
    }
    MenuItem {
        objectName: "folderPickerEmpty"
        visible: menu.entries.length === 0
        height: visible ? implicitHeight : 0
        enabled: false
        text: I18n.t("folders.no_folders")
    }
    MenuSeparator {}
    MenuItem {
        objectName: "folderPickerCreate"
        iconName: "folder-plus"
        text: I18n.t("folders.create_folder")
        onTriggered: menu.createRequested()
    }
}
