// List column of the "chats" section: every pending invitation, then the direct chats.
import QtQuick
import "texts.js" as Texts

RoomSidebar {
    iconName: "message-circle"
    emptyIcon: "message-circle"
    title: Texts.t("nav.chats")
    subtitle: Texts.t("chats.subtitle")
    emptyTitle: Texts.t("chats.empty")
    noResultsTitle: Texts.t("search.no_results")
    createEntries: ["dm", "group", "public"]
}
