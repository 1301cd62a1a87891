// A list column: header, search field, pending invitations above the room list, and the empty
// state when it has neither rows nor invitations. In the archive view the header is the way
// back ("Chats / Archive") and there is no creation bar.
import QtQuick
import QtQuick.Layouts
import kit
import Halvion 1.0

Rectangle {
    id: sidebar
    property NavigationStore navigation
    property var rooms
    property string iconName
    property string title
    property string subtitle
    property string emptyTitle
    property string emptyHint
    property string noResultsTitle
    property string noResultsHint
    property string emptyIcon: "message-circle"
    property bool showHeader: true
    // Invitation rows shown above the rooms, and the store that runs their actions.
    property InviteListModel invites
    property RoomListStore roomStore
    // The kinds of conversation the bottom bar's creation menu offers (none: no bar).
    property var createEntries: []
    // Shown between the invitations and the rooms (the archive entry of the chats list).
    property Component listTop: null
    // Whether what `listTop` shows is there (the list is then not empty).
    property bool listTopVisible: false
    property bool archiveView: false
    signal roomActivated(string roomId)
    signal createRequested(string roomType)
    signal menuRequested(string roomId, Item item, real x, real y)
    signal archiveBackRequested()

    readonly property string query: navigation ? navigation.searchQuery : ""
    color: Theme.bgSurface

    function focusSearch() { searchField.forceActiveFocus() }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            objectName: "archiveHeader"
            visible: sidebar.archiveView
            Layout.fillWidth: true
            Layout.margins: Theme.space4
            Layout.bottomMargin: Theme.space3
            spacing: Theme.space2
            Button {
                objectName: "archiveBack"
                kind: "ghost"
                text: I18n.t("nav.chats")
                onClicked: sidebar.archiveBackRequested()
            }
            Text {
                text: "/"
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSection
            }
            Text {
                Layout.fillWidth: true
                text: I18n.t("archive.title")
                elide: Text.ElideRight
                color: Theme.textPrimary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSection
                font.weight: Theme.weightSemibold
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
        }
        SidebarHeader {
            visible: sidebar.showHeader && !sidebar.archiveView
            Layout.fillWidth: true
            Layout.margins: Theme.space4
            Layout.bottomMargin: Theme.space3
            iconName: sidebar.iconName
            title: sidebar.title
            subtitle: sidebar.subtitle
        }
        SearchField {
            id: searchField
            objectName: "listSearch"
            Layout.fillWidth: true
            Layout.leftMargin: Theme.space4
            Layout.rightMargin: Theme.space4
            Layout.bottomMargin: Theme.space2
            placeholderText: I18n.t("common.search")
            text: sidebar.query
            onTextEdited: if (sidebar.navigation) sidebar.navigation.setSearchQuery(text)
            onCleared: if (sidebar.navigation) sidebar.navigation.setSearchQuery("")
            // A text field would move its cursor on Alt+Left/Right; here they are Back/Forward.
            Keys.onPressed: (event) => {
                if (!(event.modifiers & Qt.AltModifier) || !sidebar.navigation) return
                if (event.key === Qt.Key_Left) { sidebar.navigation.goBack(); event.accepted = true }
                else if (event.key === Qt.Key_Right) { sidebar.navigation.goForward(); event.accepted = true }
            }
            Keys.onDownPressed: { list.forceActiveFocus(); if (list.count > 0) list.currentIndex = 0 }
            Keys.onReturnPressed: { list.currentIndex = 0; list.activateCurrent() }
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            RoomList {
                id: list
                objectName: "roomList"
                anchors.fill: parent
                anchors.leftMargin: Theme.space2
                anchors.rightMargin: Theme.space2
                rooms: sidebar.rooms
                query: sidebar.query
                navigation: sidebar.navigation
                selectedRoomId: sidebar.navigation ? sidebar.navigation.selectedRoomId : ""
                accessibleName: sidebar.title
                onRoomActivated: (roomId) => sidebar.roomActivated(roomId)
                onMenuRequested: (roomId, item, x, y) => sidebar.menuRequested(roomId, item, x, y)
                onLeaveTop: searchField.forceActiveFocus()
                header: Column {
                    width: ListView.view ? ListView.view.width : 0
                    spacing: Theme.space2
                    bottomPadding: inviteRepeater.count > 0 || sidebar.listTopVisible ? Theme.space2 : 0
                    Repeater {
                        id: inviteRepeater
                        model: sidebar.invites
                        delegate: InviteRow {
                            width: parent ? parent.width : 0
                            roomId: model.roomId
                            roomName: model.name
                            avatarUrl: model.avatarUrl
                            inviterId: model.inviterId
                            inviterName: model.inviterName
                            isDirect: model.isDirect
                            busy: model.busy
                            onAccept: if (sidebar.roomStore) sidebar.roomStore.acceptInvite(roomId)
                            onDecline: if (sidebar.roomStore) sidebar.roomStore.declineInvite(roomId)
                            onDeclineAndBlock: if (sidebar.roomStore) sidebar.roomStore.declineAndBlockInvite(roomId)
                        }
                    }
                    Loader {
                        width: parent ? parent.width : 0
                        sourceComponent: sidebar.listTop
                    }
                }
            }
            EmptyState {
                anchors.centerIn: parent
                visible: list.count === 0 && !(sidebar.invites && sidebar.invites.count > 0) && !sidebar.listTopVisible
                iconName: sidebar.query.trim().length > 0 ? "search" : sidebar.emptyIcon
                title: sidebar.query.trim().length > 0 ? sidebar.noResultsTitle : sidebar.emptyTitle
                hint: sidebar.query.trim().length > 0 ? sidebar.noResultsHint : sidebar.emptyHint
            }
        }
        NewChatMenu {
            objectName: "newChatBar"
            visible: sidebar.createEntries.length > 0 && !sidebar.archiveView
            Layout.fillWidth: true
            entries: sidebar.createEntries
            onChosen: (roomType) => sidebar.createRequested(roomType)
        }
    }
}
