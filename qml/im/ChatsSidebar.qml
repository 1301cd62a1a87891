// List column of the "chats" section: every pending invitation, then the direct chats.
import QtQuick
import Halvion 1.0

RoomSidebar {
    iconName: "message-circle"
    emptyIcon: "message-circle"
    title: I18n.t("nav.chats")
    subtitle: I18n.t("chats.subtitle")
    emptyTitle: I18n.t("chats.empty")
    noResultsTitle: I18n.t("search.no_results")
    createEntries: ["dm", "group", "public"]
}
