// List column of the "chats" section: every pending invitation, the archive entry (when chats
// are archived), then the direct chats; or, in the archive view, the archived chats.
import QtQuick
import Halvion 1.0

RoomSidebar {
    id: chats
    // Opens the archive view.
    signal archiveRequested()

    iconName: "message-circle"
    emptyIcon: archiveView ? "archive" : "message-circle"
    title: archiveView ? I18n.t("archive.title") : I18n.t("nav.chats")
    subtitle: I18n.t("chats.subtitle")
    emptyTitle: archiveView ? I18n.t("archive.empty") : I18n.t("chats.empty")
    noResultsTitle: I18n.t("search.no_results")
    createEntries: ["dm", "group", "public"]
    listTopVisible: !archiveView && query.trim().length === 0 && !!roomStore && roomStore.archivedCount > 0
    listTop: Component {
        ArchiveItem {
            objectName: "archiveEntry"
            visible: chats.listTopVisible
            height: visible ? implicitHeight : 0
            archivedCount: chats.roomStore ? chats.roomStore.archivedCount : 0
            unreadCount: chats.roomStore ? chats.roomStore.archiveUnread : 0
            previewText: chats.roomStore ? chats.roomStore.archivePreview : ""
            timeText: chats.navigation && chats.roomStore && chats.roomStore.archiveTimestamp > 0
                ? chats.navigation.formatTime(chats.roomStore.archiveTimestamp, I18n.t("common.yesterday")) : ""
            onClicked: chats.archiveRequested()
        }
    }
}
