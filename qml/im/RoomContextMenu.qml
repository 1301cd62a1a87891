// The room context menu of a chat row: Mark as Read, Mute/Unmute, Pin/Unpin (inside the
// archive, the archive's own pins), Add to Folder, Archive/Unarchive and, after a line, Leave
// Chat. Labels are read when it opens; every item closes it.
import QtQuick
import kit
import Halvion 1.0

ContextMenu {
    id: menu
    property RoomActions actions
    property NavigationStore navigation
    // Whether "Add to Folder" is offered (the page has the folders).
    property bool hasFolders: false
    property string roomId
    property bool muted: false
    property bool pinned: false
    property bool archived: false
    // Asks the page to open the folder submenu for the room next to this menu.
    signal folderMenuRequested(string roomId)

    width: 220
    title: I18n.t("chat.room_menu")

    // Opens for the room at (x, y) of `item`; (-1, -1) puts it under the item (keyboard).
    function openForRoom(id, item, x, y) {
        roomId = id
        muted = actions ? actions.isMuted(id) : false
        pinned = actions ? actions.isPinned(id) : false
        archived = actions ? actions.isArchived(id) : false
        if (x < 0) openFor(item)
        else openAt(item, x, y)
    }

    MenuItem {
        objectName: "menuMarkRead"
        text: I18n.t("chat.mark_as_read")
        iconName: "check-check"
        onTriggered: menu.actions.markAsRead(menu.roomId)
    }
    MenuItem {
        objectName: "menuMute"
        text: menu.muted ? I18n.t("chat.unmute") : I18n.t("chat.mute")
        iconName: menu.muted ? "bell" : "bell-off"
        onTriggered: menu.actions.toggleMute(menu.roomId)
    }
    MenuItem {
        objectName: "menuPin"
        text: menu.pinned ? I18n.t("chat.unpin") : I18n.t("chat.pin")
        iconName: menu.pinned ? "pin-off" : "pin"
        onTriggered: menu.actions.togglePin(menu.roomId)
    }
    MenuItem {
        objectName: "menuAddToFolder"
        visible: menu.hasFolders
        height: visible ? implicitHeight : 0
        text: I18n.t("folders.add_to_folder")
        iconName: "folder-input"
        onTriggered: menu.folderMenuRequested(menu.roomId)
    }
    MenuItem {
        objectName: "menuArchive"
        text: menu.archived ? I18n.t("chat.unarchive") : I18n.t("chat.archive")
        iconName: menu.archived ? "archive-restore" : "archive"
        onTriggered: menu.actions.toggleArchive(menu.roomId)
    }
    MenuSeparator {}
    MenuItem {
        objectName: "menuLeave"
        text: I18n.t("chat.leave")
        iconName: "log-out"
        danger: true
        onTriggered: {
            // Leaving happens at once; the open chat is closed first.
            if (menu.navigation && menu.navigation.selectedRoomId === menu.roomId) menu.navigation.selectRoom("")
            menu.actions.leave(menu.roomId)
        }
    }
}
