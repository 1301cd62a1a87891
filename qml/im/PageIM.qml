// The main screen: control bar, resizable list column and main column. Below 768 px the
// control bar hides; below 1024 px one column shows at a time (the list, or what the main
// column has to show). Back: Alt+Left or the mouse back button; Ctrl+K opens the room switcher,
// Ctrl+, the settings.
import QtQuick
import kit
import settings
import security
import Halvion 1.0

FocusScope {
    id: page
    // The page's NavigationStore.
    property NavigationStore navigation
    // Room list models (direct chats, groups); the room-list store provides them.
    property RoomListModel directRooms
    property RoomListModel groupRooms
    // Archived rooms of every kind (the archive view of the chats section).
    property RoomListModel archivedRooms
    // The room context menu's actions (archive, pins, mute, leave).
    property RoomActions roomActions
    // The chats section shows the archive instead of the chats (view state, not stored).
    property bool archiveView: false
    // The user's folders (the folders section, the room menu's folder submenu).
    property FoldersStore folders
    // Pending invitations (all, and those to groups), the store that runs their actions, and
    // the public group directory.
    property InviteListModel invites
    property InviteListModel groupInvites
    property RoomListStore roomStore
    property PublicRoomDirectory directory
    // The public group shown in the main column ({} for none), and its join state.
    property var publicPreview: ({})
    property bool previewJoining: false
    property string previewError
    property string userName
    property string userId
    property string userAvatar
    // The running client, for the conversation of the selected room.
    property MatrixClient client: null
    // Inline panel contents by type, from the features that own them.
    property var panelComponents: ({})
    // A room was opened from a list (the unread store clears its counts).
    signal roomOpened(string roomId)
    // The account menu's sign-out (confirmed) and "Clear Cache and Reload".
    signal logoutRequested()
    signal clearCacheRequested()
    // The own display name or picture was changed in the settings.
    signal profileSaved()

    readonly property var sections: ["chats", "groups", "folders", "settings", "apps"]
    // The provider app open full screen from the rail ("" for none), in place of both columns.
    property string fullScreenAppId: ""
    property string fullScreenTitle: ""
    function openFullScreenApp(appId, title) {
        closePreview()
        fullScreenTitle = title
        fullScreenAppId = appId
    }
    readonly property string activeSection: navigation ? navigation.activeSection : "chats"
    readonly property bool controlBarShown: width >= 768
    readonly property bool narrow: width < 1024
    readonly property string selectedRoomId: navigation ? navigation.selectedRoomId : ""
    readonly property bool inSettings: activeSection === "settings"
    // The selected room's row ({} while it is not, or not yet, in the lists: no conversation
    // then) and whether the previewed group is joined. The lists' rows are read through
    // functions, which bindings cannot follow, so both are looked up again whenever a list
    // gains, loses or changes a row (a room just created gets its name after it first appears).
    property listedRoom selectedRoom
    // The empty row (never written): what findRoom answers without lists.
    property listedRoom noRoom
    property bool previewJoined: false
    function refreshListedRooms() {
        selectedRoom = findRoom(selectedRoomId)
        previewJoined = hasPreview && !!findRoom(publicPreview.roomId).roomId
    }
    onSelectedRoomIdChanged: refreshListedRooms()
    onPublicPreviewChanged: refreshListedRooms()
    onDirectRoomsChanged: refreshListedRooms()
    onGroupRoomsChanged: refreshListedRooms()
    onArchivedRoomsChanged: refreshListedRooms()
    onActiveSectionChanged: archiveView = false
    Connections {
        target: page.archivedRooms
        function onCountChanged() { page.refreshListedRooms() }
        function onDataChanged() { page.refreshListedRooms() }
        function onModelReset() { page.refreshListedRooms() }
    }
    Connections {
        target: page.directRooms
        function onCountChanged() { page.refreshListedRooms() }
        function onDataChanged() { page.refreshListedRooms() }
        function onModelReset() { page.refreshListedRooms() }
    }
    Connections {
        target: page.groupRooms
        function onCountChanged() { page.refreshListedRooms() }
        function onDataChanged() { page.refreshListedRooms() }
        function onModelReset() { page.refreshListedRooms() }
    }
    readonly property bool hasPanel: navigation ? navigation.inlinePanel.length > 0 : false
    readonly property bool hasPreview: !!publicPreview.roomId || !!publicPreview.alias
    readonly property string currentFolderId: navigation ? navigation.currentFolderId : ""
    readonly property bool hasFolderView: activeSection === "folders" && currentFolderId.length > 0
    readonly property bool mainHasContent: hasPanel || hasPreview || !!selectedRoom.roomId || hasFolderView
        || (inSettings && !!navigation && navigation.selectedSettingsSection.length > 0)
        || ["profile", "apps"].indexOf(activeSection) >= 0
    property int listWidth: navigation ? navigation.panelWidth("chat-list") : 424

    Accessible.role: Accessible.Pane
    Accessible.name: "Halvion"

    // The room's row in the chats or the groups list; an empty row (no roomId) when neither
    // lists it.
    function findRoom(roomId) {
        const inChats = directRooms ? directRooms.findRoom(roomId || "") : noRoom
        if (inChats.roomId) return inChats
        const inGroups = groupRooms ? groupRooms.findRoom(roomId || "") : noRoom
        if (inGroups.roomId || !archivedRooms) return inGroups
        return archivedRooms.findRoom(roomId || "")
    }
    function openRoom(roomId) {
        closePreview()
        page.roomOpened(roomId)
        navigation.selectRoom(roomId)
    }
    // Opens a room from outside the lists (a notification, a link): in the section that lists
    // it, at the given event when there is one.
    function showRoom(roomId, eventId) {
        if (!roomId || !navigation) return
        const inGroups = groupRooms && groupRooms.containsRoom(roomId)
        const inChats = directRooms && directRooms.containsRoom(roomId)
        const inArchive = archivedRooms && archivedRooms.containsRoom(roomId)
        const section = inGroups ? "groups" : (inChats || inArchive) ? "chats" : activeSection
        if (activeSection !== section) chooseSection(section)
        if (inArchive) archiveView = true
        openRoom(roomId)
        if (eventId)
            Qt.callLater(() => {
                if (conversation.item && selectedRoomId === roomId) conversation.item.feed.jumpToEvent(eventId)
            })
    }
    // The room with the threads view open on one of its threads (a thread reply's notification).
    function showThread(roomId, threadRootId) {
        showRoom(roomId)
        Qt.callLater(() => {
            if (conversation.item && selectedRoomId === roomId) conversation.item.threadRequested(threadRootId)
        })
    }
    // A linked room the user is not in: its preview, from which it can be joined.
    function showLinkedRoom(roomIdOrAlias) {
        if (!roomIdOrAlias) return
        const isAlias = roomIdOrAlias.charAt(0) === "#"
        showPreview({ roomId: isAlias ? "" : roomIdOrAlias, alias: isAlias ? roomIdOrAlias : "" })
    }
    // The settings, at one of their sections ("" for the first).
    function openSettings(section) {
        if (!navigation) return
        if (activeSection !== "settings") chooseSection("settings")
        if (section) navigation.selectSettingsSection(section)
    }
    // Opens a folder: the folders above it stay on the folder stack, so Back and the view's path
    // step out one at a time.
    function selectFolder(folderId) {
        if (!navigation || !folders || !folderId) return
        if (activeSection !== "folders") chooseSection("folders")
        const path = folders.getFolderPath(folderId)
        // Leave the folders that are not on the new one's path, then enter the rest of it.
        let open = navigation.folderStack.concat(navigation.currentFolderId ? [navigation.currentFolderId] : [])
        while (open.length > 0 && path.indexOf(open[open.length - 1]) !== open.length - 1) {
            navigation.exitFolder()
            open = open.slice(0, open.length - 1)
        }
        for (let i = open.length; i < path.length; ++i) navigation.enterFolder(path[i])
    }
    function leaveFolders() {
        if (navigation) navigation.goToFolderRoot()
    }
    function startFolderCreation(parentId) {
        closePreview()
        navigation.openInlinePanel("create-folder", { parentId: parentId || "" })
    }
    function chooseSection(section) {
        // setActiveSection also closes the panel, deselects and clears the search.
        closePreview()
        fullScreenAppId = ""
        navigation.setActiveSection(section)
    }
    // A creation entry: the panel opens with what to do with the new room. A direct chat is
    // opened in the current section; a group switches to the groups section.
    function startCreation(roomType) {
        closePreview()
        navigation.openInlinePanel("create-room", {
            roomType: roomType,
            onCreated: function(roomId) { page.openCreatedRoom(roomType, roomId) }
        })
    }
    function openCreatedRoom(roomType, roomId) {
        if (roomType !== "dm" && activeSection !== "groups") chooseSection("groups")
        openRoom(roomId)
    }
    function showPreview(room) {
        // The selection goes so the preview can show; the preview itself stays open.
        navigation.selectRoom("")
        previewError = ""
        previewJoining = false
        publicPreview = room
    }
    function closePreview() {
        publicPreview = ({})
        previewError = ""
        previewJoining = false
    }
    Connections {
        target: page.directory
        ignoreUnknownSignals: true
        function onJoined(roomId) {
            if (!page.previewJoining) return
            page.previewJoining = false
            page.openRoom(roomId)
        }
        function onJoinFailed(message) {
            page.previewJoining = false
            page.previewError = message
        }
    }
    Connections {
        target: page.navigation
        ignoreUnknownSignals: true
        // Any selection (history, switcher) replaces the preview.
        function onSelectedRoomIdChanged() { if (page.navigation.selectedRoomId) page.closePreview() }
    }
    Connections {
        target: page.roomStore
        ignoreUnknownSignals: true
        // An accepted invitation opens its room, in the section that lists it.
        function onInviteAccepted(roomId) { page.followRoom(roomId) }
    }
    // A room that is about to enter the lists (a joined invitation): it opens at once and, once
    // classified, in the section that lists it, so the open room is never outside its list.
    property string followRoomId
    function followRoom(roomId) {
        followRoomId = roomId
        openRoom(roomId)
        tryFollow()
    }
    function tryFollow() {
        const roomId = followRoomId
        if (!roomId) return
        const inGroups = groupRooms && groupRooms.containsRoom(roomId)
        const inChats = directRooms && directRooms.containsRoom(roomId)
        if (!inGroups && !inChats) return
        followRoomId = ""
        // The user moved on meanwhile: leave them where they are.
        if (selectedRoomId !== roomId) return
        const section = inGroups ? "groups" : "chats"
        if (activeSection !== section) {
            chooseSection(section)
            openRoom(roomId)
        }
    }
    Connections {
        target: page.groupRooms
        ignoreUnknownSignals: true
        function onCountChanged() { page.tryFollow() }
    }
    Connections {
        target: page.directRooms
        ignoreUnknownSignals: true
        function onCountChanged() { page.tryFollow() }
    }

    Component.onCompleted: {
        if (navigation && sections.indexOf(navigation.activeSection) < 0)
            navigation.setActiveSection("chats")
        refreshListedRooms()
    }

    Rectangle { anchors.fill: parent; color: Theme.bgApp }

    ControlBar {
        id: controlBar
        objectName: "controlBar"
        visible: page.controlBarShown
        width: visible ? 64 : 0
        height: parent.height
        activeSection: page.activeSection
        chatsBadge: page.directRooms ? page.directRooms.unreadTotal : 0
        groupsBadge: page.groupRooms ? page.groupRooms.unreadTotal : 0
        userName: page.userName
        userId: page.userId
        userAvatar: page.userAvatar
        onSectionRequested: (section) => page.chooseSection(section)
        activeProviderApp: page.fullScreenAppId
        onProviderAppRequested: (appId, title, icon) => page.openFullScreenApp(appId, title)
        onLogoutRequested: page.logoutRequested()
        onClearCacheRequested: page.clearCacheRequested()
        onEditProfileRequested: page.openSettings("edit-profile")
        onDevicesRequested: page.openSettings("devices")
        onSecurityRequested: page.openSettings("security")
    }

    Item {
        id: listColumn
        objectName: "listColumn"
        x: controlBar.width
        width: page.narrow ? page.width - controlBar.width : page.listWidth
        height: parent.height
        visible: page.activeSection !== "apps" && !page.fullScreenAppId && (page.narrow ? !page.mainHasContent : true)

        Loader {
            id: sidebarLoader
            anchors.fill: parent
            sourceComponent: page.inSettings ? settingsMenuComponent
                : page.activeSection === "groups" ? groupsComponent
                : page.activeSection === "folders" ? foldersComponent : chatsComponent
        }
        VerifyDevicePrompt {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: Theme.space4
            anchors.bottomMargin: 64
            z: 3
            controller: verificationState
            onRecoveryKeyRequested: pageRecoveryKey.show()
        }
        Rectangle {
            anchors.right: parent.right
            width: 1
            height: parent.height
            color: Theme.border
            visible: !page.narrow
        }
        ColumnResizeHandle {
            objectName: "listResizeHandle"
            visible: !page.narrow
            x: parent.width - width / 2
            height: parent.height
            z: 2
            value: page.listWidth
            onMoved: (w) => page.listWidth = w
            onCommitted: (w) => page.navigation.setPanelWidth("chat-list", w)
        }
    }

    // The Apps section fills both columns.
    Loader {
        objectName: "appsSection"
        x: controlBar.width
        width: page.width - x
        height: page.height
        active: page.activeSection === "apps"
        visible: active && !page.fullScreenAppId
        source: "../apps/AppsView.qml"
        onLoaded: item.client = Qt.binding(() => page.client)
    }
    // A provider app from the rail, full screen; its settings open it in the Apps section.
    Loader {
        objectName: "fullScreenAppSlot"
        x: controlBar.width
        width: page.width - x
        height: page.height
        active: page.fullScreenAppId.length > 0
        source: active ? "../apps/FullScreenAppContainer.qml" : ""
        onLoaded: {
            item.client = Qt.binding(() => page.client)
            item.appId = Qt.binding(() => page.fullScreenAppId)
            item.title = Qt.binding(() => page.fullScreenTitle)
            item.hasSettings = true
            item.closeRequested.connect(() => page.fullScreenAppId = "")
            item.settingsRequested.connect(() => page.chooseSection("apps"))
        }
    }
    // The installed provider apps, running hidden shortly after the messenger opened, so their
    // extensions are there without the user opening them.
    ProviderAppsAutoLoader {
        id: providerApps
        client: page.client
    }
    // One instance per app, kept while the app stays in the list (a new list must not restart
    // the others).
    property var hiddenProviderApps: ({})
    Connections {
        target: providerApps
        function onAppIdsChanged() { page.syncHiddenProviderApps() }
    }
    function syncHiddenProviderApps() {
        const component = Qt.createComponent("../apps/HiddenProviderApp.qml")
        const next = {}
        for (const app of providerApps.apps)
            next[app.id] = hiddenProviderApps[app.id]
                || component.createObject(page, { client: page.client, appId: app.id, appName: app.name })
        for (const id in hiddenProviderApps)
            if (!next[id]) hiddenProviderApps[id].destroy()
        hiddenProviderApps = next
    }

    Item {
        id: mainColumn
        objectName: "mainColumn"
        x: page.narrow ? controlBar.width : listColumn.x + listColumn.width
        width: page.width - x
        height: parent.height
        visible: page.activeSection !== "apps" && !page.fullScreenAppId && (page.narrow ? page.mainHasContent : true)

        Rectangle { anchors.fill: parent; color: Theme.bgSurface }

        InlinePanelHost {
            objectName: "inlinePanel"
            anchors.fill: parent
            visible: page.hasPanel
            navigation: page.navigation
            findRoom: page.findRoom
            panelComponents: Object.assign({
                "create-room": createRoomComponent,
                "room-info": roomInfoComponent,
                "room-settings": roomSettingsComponent,
                "auto-delete": autoDeleteComponent,
                "invite-user": inviteUserComponent,
                "user-profile": userProfileComponent,
                "create-folder": createFolderComponent,
                "edit-folder": editFolderComponent,
                "secret-storage-prompt": secretStoragePromptComponent,
                "device-verification-setup": deviceVerificationSetupComponent,
                "hvsys-provider": providerPanelComponent
            }, page.panelComponents)
        }
        Loader {
            id: settingsContent
            objectName: "settingsContent"
            anchors.fill: parent
            visible: !page.hasPanel && page.inSettings
            active: page.inSettings
            focus: active
            sourceComponent: SettingsContent {
                // (The page goes first when the messenger closes.)
                navigation: page ? page.navigation : null
                client: page ? page.client : null
                onClearCacheAndReloadRequested: page.clearCacheRequested()
                onProfileSaved: page.profileSaved()
            }
        }
        PublicGroupPreview {
            objectName: "publicPreview"
            anchors.fill: parent
            visible: !page.hasPanel && !page.inSettings && page.hasPreview
            room: page.publicPreview
            client: page.client
            joined: page.previewJoined
            joining: page.previewJoining
            errorText: page.previewError
            onBackRequested: page.closePreview()
            onJoinRequested: (target) => {
                page.previewJoining = true
                page.previewError = ""
                page.directory.join(target)
            }
        }
        ChatView {
            id: chatView
            objectName: "chatView"
            anchors.fill: parent
            visible: !page.hasPanel && !page.inSettings && !page.hasPreview && !!page.selectedRoom.roomId
            room: page.selectedRoom
            narrow: page.narrow
            roomStore: page.roomStore
            onBackRequested: page.navigation.selectRoom("")
            onInfoRequested: page.openRoomInfo()
            onAutoDeleteRequested: if (page.selectedRoom.roomId)
                page.navigation.openInlinePanel("auto-delete", { roomId: page.selectedRoom.roomId })
            onNewMessageRequested: page.startCreation("dm")
            onProviderPanelRequested: (appId, panelId) => page.navigation.openInlinePanel("hvsys-provider", {
                appId: appId, panelId: panelId, roomId: page.selectedRoom.roomId })
            onFullProfileRequested: (userId) => page.navigation.openInlinePanel("user-profile", {
                roomId: page.selectedRoom.roomId, userId: userId })
            Loader {
                id: conversation
                anchors.fill: parent
                active: !!page.client
                source: "../timeline/ConversationPane.qml"
                onLoaded: {
                    item.verificationRequestOpened.connect(verificationState.openRoomRequest)
                    item.deviceListRequested.connect(() => page.openSettings("devices"))
                    item.senderClicked.connect((userId) => chatView.showUserCard(userId))
                    item.deviceVerified = Qt.binding(() => verificationState.thisDeviceVerified)
                    item.client = Qt.binding(() => page.client)
                    item.roomId = Qt.binding(() => page.selectedRoom.roomId || "")
                    chatView.pane = item
                }
            }
        }
        FolderView {
            objectName: "folderView"
            anchors.fill: parent
            visible: !page.hasPanel && !page.hasPreview && !page.selectedRoom.roomId && page.hasFolderView
            navigation: page.navigation
            folders: page.folders
            roomStore: page.roomStore
            folderId: page.hasFolderView ? page.currentFolderId : ""
            onRoomActivated: (roomId) => page.openRoom(roomId)
            onFolderActivated: (folderId) => page.selectFolder(folderId)
            onRootRequested: page.leaveFolders()
            onRoomMenuRequested: (roomId, item, x, y) => roomMenu.openForRoom(roomId, item, x, y)
        }
        EmptyState {
            objectName: "emptyMain"
            anchors.centerIn: parent
            visible: !page.hasPanel && !page.inSettings && !page.hasPreview && !page.selectedRoom.roomId && !page.hasFolderView
            iconName: "message-square"
            title: I18n.t("chat.select_chat")
            hint: I18n.t("chat.choose_conversation")
        }
    }

    Component {
        id: chatsComponent
        ChatsSidebar {
            navigation: page.navigation
            rooms: page.archiveView ? page.archivedRooms : page.directRooms
            archiveView: page.archiveView
            invites: page.invites
            roomStore: page.roomStore
            onRoomActivated: (roomId) => page.openRoom(roomId)
            onCreateRequested: (roomType) => page.startCreation(roomType)
            onMenuRequested: (roomId, item, x, y) => roomMenu.openForRoom(roomId, item, x, y)
            onArchiveRequested: page.archiveView = true
            onArchiveBackRequested: page.archiveView = false
        }
    }
    Component {
        id: settingsMenuComponent
        SettingsMenu {
            navigation: page.navigation
            userName: page.userName
            userId: page.userId
            userAvatar: page.userAvatar
            onLogoutRequested: controlBar.askLogout()
        }
    }
    Component {
        id: groupsComponent
        GroupsPanel {
            navigation: page.navigation
            rooms: page.groupRooms
            invites: page.groupInvites
            roomStore: page.roomStore
            directory: page.directory
            onRoomActivated: (roomId) => page.openRoom(roomId)
            onPreviewRequested: (room) => page.showPreview(room)
            onCreateRequested: (roomType) => page.startCreation(roomType)
            onMenuRequested: (roomId, item, x, y) => roomMenu.openForRoom(roomId, item, x, y)
        }
    }

    Component {
        id: foldersComponent
        FolderTree {
            navigation: page.navigation
            folders: page.folders
            roomStore: page.roomStore
            onRoomActivated: (roomId) => page.openRoom(roomId)
            onFolderActivated: (folderId) => page.selectFolder(folderId)
            onCreateRequested: (parentId) => page.startFolderCreation(parentId)
            onEditRequested: (folderId, mode) => page.navigation.openInlinePanel("edit-folder", { folderId: folderId, mode: mode })
            onRoomMenuRequested: (roomId, item, x, y) => roomMenu.openForRoom(roomId, item, x, y)
        }
    }
    Component {
        id: createFolderComponent
        CreateFolderPanelContent {
            readonly property var args: page.navigation ? page.navigation.inlinePanelProps : ({})
            focus: true
            folders: page.folders
            parentId: args.parentId || ""
            onDone: if (page.navigation.inlinePanel === "create-folder") page.navigation.closeInlinePanel()
        }
    }
    Component {
        id: editFolderComponent
        EditFolderPanelContent {
            readonly property var args: page.navigation ? page.navigation.inlinePanelProps : ({})
            focus: true
            folders: page.folders
            folderId: args.folderId || ""
            mode: args.mode || "both"
            onDone: if (page.navigation.inlinePanel === "edit-folder") page.navigation.closeInlinePanel()
        }
    }

    RoomContextMenu {
        id: roomMenu
        objectName: "roomContextMenu"
        actions: page.roomActions
        navigation: page.navigation
        hasFolders: !!page.folders
        onFolderMenuRequested: (roomId) => {
            // Beside the menu, to the left when there is no room on the right.
            const at = roomMenu.parent ? roomMenu.parent.mapToItem(page, roomMenu.x, roomMenu.y) : Qt.point(0, 0)
            const right = at.x + roomMenu.width + 200 <= page.width
            folderPicker.openBeside(roomId, page, right ? at.x + roomMenu.width : Math.max(0, at.x - 220), at.y)
        }
    }
    FolderPickerMenu {
        id: folderPicker
        objectName: "folderPicker"
        folders: page.folders
        onCreateRequested: page.startFolderCreation("")
    }
    Component {
        id: createRoomComponent
        CreateRoomPanelContent {
            readonly property var args: page.navigation ? page.navigation.inlinePanelProps : ({})
            focus: true
            roomType: args.roomType || "group"
            userId: args.userId || ""
            client: page.client
            onCreated: (roomId, kind) => {
                const opened = args.onCreated
                if (typeof opened === "function") opened(roomId)
            }
            onDone: if (page.navigation.inlinePanel === "create-room") page.navigation.closeInlinePanel()
        }
    }

    // The selected room's info panel (the chat header's info button).
    function openRoomInfo() {
        if (!selectedRoom.roomId) return
        navigation.openInlinePanel("room-info", { roomId: selectedRoom.roomId })
    }
    Component {
        id: roomInfoComponent
        RoomInfoPanelContent {
            readonly property var args: page.navigation ? page.navigation.inlinePanelProps : ({})
            focus: true
            roomId: args.roomId || page.selectedRoomId
            roomStore: page.roomStore
            navigation: page.navigation
            onRoomLeft: (roomId) => {
                page.navigation.closeInlinePanel()
                if (page.selectedRoomId === roomId) page.navigation.selectRoom("")
            }
        }
    }
    Component {
        id: autoDeleteComponent
        AutoDeletePanelContent {
            readonly property var args: page.navigation ? page.navigation.inlinePanelProps : ({})
            focus: true
            roomId: args.roomId || page.selectedRoomId
            roomStore: page.roomStore
        }
    }
    Component {
        id: roomSettingsComponent
        RoomSettingsPanelContent {
            readonly property var args: page.navigation ? page.navigation.inlinePanelProps : ({})
            focus: true
            roomId: args.roomId || page.selectedRoomId
            roomStore: page.roomStore
            navigation: page.navigation
            client: page.client
        }
    }
    Component {
        id: inviteUserComponent
        InviteUserPanelContent {
            readonly property var args: page.navigation ? page.navigation.inlinePanelProps : ({})
            focus: true
            roomId: args.roomId || page.selectedRoomId
            roomStore: page.roomStore
            onDone: page.navigation.panelStackDepth > 0 ? page.navigation.goBackPanel() : page.navigation.closeInlinePanel()
        }
    }
    Component {
        id: userProfileComponent
        UserProfilePanelContent {
            readonly property var args: page.navigation ? page.navigation.inlinePanelProps : ({})
            focus: true
            userId: args.userId || ""
            roomId: args.roomId || page.selectedRoomId
            roomStore: page.roomStore
            verification: verificationState
            onChatOpened: (roomId) => {
                page.navigation.closeInlinePanel()
                page.followRoom(roomId)
            }
        }
    }

    // Device verification: one request at a time, from the devices page, the chat's request
    // card, another of the user's devices, or the prompt after signing in on a new device.
    VerificationController {
        id: verificationState
        client: page.client
        // The backup key came from the device that verified this one: the prompt and the
        // chat's key state follow.
        onHistoryRestored: {
            secretStorageWatcher.recheck()
            pageRecoveryKey.refreshKeyBackupPresent()
        }
    }
    readonly property alias verification: verificationState
    VerificationDialog { controller: verificationState }
    RecoveryKeyModal {
        id: pageRecoveryKey
        client: page.client
        onVerified: {
            verificationState.checkThisDevice()
            secretStorageWatcher.recheck()
        }
    }

    // The recovery-key prompt (once per session, unless dismissed) and the set-up panels.
    SecretStorageWatcher {
        id: secretStorageWatcher
        client: page.client
        navigation: page.navigation
    }
    readonly property alias secretStorage: secretStorageWatcher
    Component {
        id: secretStoragePromptComponent
        SecretStoragePromptContent {
            readonly property var args: page.navigation ? page.navigation.inlinePanelProps : ({})
            focus: true
            client: page.client
            watcher: secretStorageWatcher
            mode: args.mode || ""
            onCloseRequested: if (page.navigation.inlinePanel === "secret-storage-prompt") page.navigation.closeInlinePanel()
        }
    }
    Component {
        id: deviceVerificationSetupComponent
        Flickable {
            focus: true
            contentHeight: setupContent.implicitHeight + 2 * Theme.space6
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            DeviceVerificationSetupContent {
                id: setupContent
                x: Theme.space6
                y: Theme.space6
                width: Math.min(parent.width - 2 * Theme.space6, 480)
                focus: true
                client: page.client
                cancelText: I18n.t("common.cancel")
                onKeyCreated: {
                    secretStorageWatcher.recheck()
                    verificationState.checkThisDevice()
                }
                onDone: if (page.navigation.inlinePanel === "device-verification-setup") page.navigation.closeInlinePanel()
            }
        }
    }

    Component {
        id: providerPanelComponent
        Loader {
            readonly property var args: page.navigation ? page.navigation.inlinePanelProps : ({})
            focus: true
            source: "../apps/ProviderPanelContent.qml"
            onLoaded: {
                item.client = Qt.binding(() => page.client)
                item.appId = Qt.binding(() => args.appId || "")
                item.panelId = Qt.binding(() => args.panelId || "")
                item.roomId = Qt.binding(() => args.roomId || page.selectedRoomId)
                item.closeRequested.connect(() => { if (page.navigation.inlinePanel === "hvsys-provider") page.navigation.closeInlinePanel() })
            }
        }
    }
    // The VoIP provider's call views, over everything else.
    IncomingCallSlot {
        anchors.fill: parent
        z: 20
    }
    ActiveCallSlot {
        anchors.fill: parent
        z: 19
    }

    RoomSwitcher {
        id: switcher
        objectName: "roomSwitcher"
        parent: page
        rooms: page.directRooms
        moreRooms: page.groupRooms
        navigation: page.navigation
        onRoomChosen: (roomId) => page.showRoom(roomId)
    }

    Shortcut {
        sequence: "Ctrl+,"
        onActivated: page.openSettings("")
    }
    Shortcut {
        sequence: "Ctrl+K"
        onActivated: switcher.opened ? switcher.close() : switcher.open()
    }
    // Alt+Left/Right that a focused item took from the shortcuts but did not use.
    Keys.onPressed: (event) => {
        if (!(event.modifiers & Qt.AltModifier) || !navigation) return
        if (event.key === Qt.Key_Left) { navigation.goBack(); event.accepted = true }
        else if (event.key === Qt.Key_Right) { navigation.goForward(); event.accepted = true }
    }
    Shortcut {
        sequence: "Alt+Left"
        onActivated: page.navigation.goBack()
    }
    Shortcut {
        sequence: "Alt+Right"
        onActivated: page.navigation.goForward()
    }
    // The mouse's back and forward buttons; other buttons pass through to the views below.
    MouseArea {
        anchors.fill: parent
        z: 10
        acceptedButtons: Qt.BackButton | Qt.ForwardButton
        onClicked: (mouse) => {
            if (mouse.button === Qt.BackButton) page.navigation.goBack()
            else page.navigation.goForward()
        }
    }
}
