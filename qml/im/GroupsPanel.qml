// List column of the "groups" section: "My" (group invitations and the user's groups) or
// "Public" (the public group directory), switched by a segmented control.
import QtQuick
import QtQuick.Layouts
import kit
import Halvion 1.0

Rectangle {
    id: panel
    property NavigationStore navigation
    property var rooms
    property InviteListModel invites
    property RoomListStore roomStore
    property PublicRoomDirectory directory
    // "my" or "public"; developers can open on the directory with --groups-tab public.
    property string tab: {
        const args = Qt.application.arguments
        const at = args.indexOf("--groups-tab")
        return at >= 0 && args[at + 1] === "public" ? "public" : "my"
    }
    signal roomActivated(string roomId)
    signal previewRequested(var room)
    signal createRequested(string roomType)
    signal menuRequested(string roomId, Item item, real x, real y)

    color: Theme.bgSurface

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        SidebarHeader {
            Layout.fillWidth: true
            Layout.margins: Theme.space4
            Layout.bottomMargin: Theme.space3
            iconName: panel.tab === "public" ? "globe" : "users"
            title: panel.tab === "public" ? I18n.t("groups.public_groups_title") : I18n.t("groups.my_groups_title")
            subtitle: panel.tab === "public" ? I18n.t("groups.discover")
                : I18n.t("groups.groups_count", { count: panel.rooms ? panel.rooms.count : 0 })
        }
        SegmentedControl {
            objectName: "groupsTabs"
            Layout.fillWidth: true
            Layout.leftMargin: Theme.space4
            Layout.rightMargin: Theme.space4
            Layout.bottomMargin: Theme.space3
            accessibleName: I18n.t("groups.my_groups_title")
            model: [I18n.t("groups.my"), I18n.t("groups.public")]
            currentIndex: panel.tab === "public" ? 1 : 0
            onActivated: (i) => panel.tab = i === 1 ? "public" : "my"
        }
        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: panel.tab === "public" ? 1 : 0
            RoomSidebar {
                showHeader: false
                navigation: panel.navigation
                rooms: panel.rooms
                invites: panel.invites
                roomStore: panel.roomStore
                iconName: "users"
                emptyIcon: "users"
                title: I18n.t("groups.my_groups_title")
                emptyTitle: I18n.t("groups.empty_title")
                emptyHint: I18n.t("groups.empty_hint")
                noResultsTitle: I18n.t("groups.no_results_title")
                noResultsHint: I18n.t("groups.no_results_hint")
                createEntries: ["group", "public"]
                onRoomActivated: (roomId) => panel.roomActivated(roomId)
                onCreateRequested: (roomType) => panel.createRequested(roomType)
                onMenuRequested: (roomId, item, x, y) => panel.menuRequested(roomId, item, x, y)
            }
            PublicDirectory {
                directory: panel.directory
                active: panel.tab === "public"
                onPreviewRequested: (room) => panel.previewRequested(room)
            }
        }
    }
}
