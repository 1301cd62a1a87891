// The menu of a folder row: Rename, Change icon/color, Create subfolder (offered below depth 4;
// the store's depth rule then decides), and Delete in the danger colour.
import QtQuick
import kit
import Halvion 1.0

ContextMenu {
    id: menu
    property FoldersStore folders
    property string folderId
    property int depth: 0
    signal renameRequested(string folderId)
    signal styleRequested(string folderId)
    signal subfolderRequested(string folderId)
    signal deleteRequested(string folderId)

    width: 200
    title: I18n.t("folders.title")

    function openForFolder(id, item, x, y) {
        folderId = id
        depth = folders ? folders.getFolderDepth(id) : 0
        if (x < 0) openFor(item)
        else openAt(item, x, y)
    }

    MenuItem {
        objectName: "folderRename"
        text: I18n.t("folders.rename")
        iconName: "pencil"
        onTriggered: menu.renameRequested(menu.folderId)
    }
    MenuItem {
        objectName: "folderStyle"
        text: I18n.t("folders.edit_style")
        iconName: "star"
        onTriggered: menu.styleRequested(menu.folderId)
    }
    MenuItem {
        objectName: "folderSubfolder"
        visible: menu.depth < 4
        height: visible ? implicitHeight : 0
        text: I18n.t("folders.create_subfolder")
        iconName: "folder-plus"
        onTriggered: menu.subfolderRequested(menu.folderId)
    }
    MenuSeparator {}
    MenuItem {
        objectName: "folderDelete"
        text: I18n.t("folders.delete")
        iconName: "trash-2"
        danger: true
        onTriggered: menu.deleteRequested(menu.folderId)
    }
}
