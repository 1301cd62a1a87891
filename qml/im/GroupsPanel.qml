// List column of the "groups" section: the user's groups.
import QtQuick
import "texts.js" as Texts

RoomSidebar {
    iconName: "users"
    emptyIcon: "users"
    title: Texts.t("groups.my_groups_title")
    subtitle: Texts.t("groups.groups_count", { count: rooms ? rooms.count : 0 })
    emptyTitle: Texts.t("groups.empty_title")
    emptyHint: Texts.t("groups.empty_hint")
    noResultsTitle: Texts.t("groups.no_results_title")
    noResultsHint: Texts.t("groups.no_results_hint")
}
