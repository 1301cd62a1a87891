// The selected room in the main column: its header (name; member count, or the partner's ID
// and presence; who is typing in place of that line), the in-chat search bar and the trigger of
// the jump-to-date form; the conversation plugs in below. Search text and the open inline form
// belong to the room shown and are reset when another room is selected.
import QtQuick
import QtQuick.Layouts
import Halvion 1.0
import kit
import timeline

Rectangle {
    id: view
    property listedRoom room     // the room's row: roomId, name, avatarUrl, isDirect
    property bool narrow: false
    // The running messenger's room-list store (client, classification, typing); none in previews.
    property RoomListStore roomStore: null
    // The conversation below (ConversationPane): its feed takes the search, its form slot the forms.
    property Item pane: null
    signal backRequested()
    // The header's info button: the room-info panel.
    signal infoRequested()
    // The header's auto-delete button: the auto-delete panel.
    signal autoDeleteRequested()
    // From the profile card: the new-message panel, or the person's full profile panel.
    signal newMessageRequested()
    signal fullProfileRequested(string userId)
    // A provider's inline-panel button that opens the right column's provider panel.
    signal providerPanelRequested(string appId, string panelId)
    // The person whose profile card shows above the timeline ("" for none).
    property string cardUserId: ""
    function showUserCard(userId) {
        cardUserId = userId
        // The card takes the keyboard, so Escape closes it.
        userCard.forceActiveFocus()
    }
    default property alias conversation: body.data

    readonly property string roomId: room.roomId || ""
    readonly property RoomTimeline feed: pane ? pane.feed : null
    property bool searchOpen: false
    property string searchText: ""
    // The one inline form above the composer (the pane keeps it: the composer opens some too).
    readonly property string inlineForm: pane ? pane.inlineForm : ""
    // The match the search moved to, counted from the oldest; -1 before next/previous.
    property int matchIndex: -1

    readonly property bool searching: searchOpen && searchText.trim().length > 0
    readonly property int matchCount: searching && feed ? feed.model.count : 0
    readonly property string shownName: headerState.title.length > 0 ? headerState.title
        : room.name ? room.name : I18n.t("room_settings.unnamed")
    readonly property bool showTyping: SettingsStore.showTypingIndicator && headerState.typingText.length > 0
    readonly property string secondLine: showTyping ? headerState.typingText : headerState.subtitle

    color: Theme.bgSurface
    Accessible.role: Accessible.Pane
    Accessible.name: shownName

    onRoomIdChanged: {
        cardUserId = ""
        searchOpen = false
        searchText = ""
        matchIndex = -1
    }
    onMatchCountChanged: matchIndex = -1

    function openSearch() {
        searchOpen = true
        searchField.forceActiveFocus()
    }
    function closeSearch() {
        searchText = ""
        searchOpen = false
        matchIndex = -1
        searchButton.forceActiveFocus()
    }
    function toggleForm(name) { if (pane) pane.toggleInlineForm(name) }
    // Older matches are above: "previous" walks up, "next" down; both start at the newest.
    function moveMatch(step) {
        if (matchCount === 0 || !feed) return
        if (matchIndex < 0) matchIndex = matchCount - 1
        else matchIndex = Math.max(0, Math.min(matchCount - 1, matchIndex + step))
        feed.jumpToEvent(feed.model.eventIdAt(matchIndex))
    }

    // What providers registered for this room's header; redrawn when the registry changes.
    ProviderSlots { id: providerSlots }
    property int providerRevision: 0
    Connections {
        target: providerSlots
        function onInlinePanelsChanged() { view.providerRevision++ }
        function onChatHeaderActionsChanged() { view.providerRevision++ }
    }
    function providerPanelsAt(position) { return view.providerRevision >= 0 && view.roomId ? providerSlots.inlinePanels(view.roomId, position) : [] }
    readonly property var providerActions: providerRevision >= 0 && roomId ? providerSlots.chatHeaderActions(roomId) : []
    readonly property string openProviderPanel: pane ? pane.providerPanel : ""
    // Compact panels toggle above the timeline (closing any other inline form); the others open
    // in the right column.
    function activateProviderPanel(panel) {
        if (panel.compact) toggleForm("provider:" + panel.appId + "/" + panel.id)
        else providerPanelRequested(panel.appId, panel.id)
    }

    ChatHeaderState {
        id: headerState
        roomStore: view.roomStore
        roomId: view.roomId
    }
    Binding {
        target: view.feed
        when: !!view.feed
        property: "searchQuery"
        value: view.searchOpen ? view.searchText : ""
        restoreMode: Binding.RestoreNone
    }
    Connections {
        target: view.pane
        ignoreUnknownSignals: true
        function onInlineFormClosed(name) { if (name === "jump-to-date") jumpButton.forceActiveFocus() }
    }

    Rectangle {
        id: header
        objectName: "chatHeader"
        anchors.left: parent.left
        anchors.right: parent.right
        height: 64
        color: Theme.bgSurface
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: view.narrow ? Theme.space2 : Theme.space4
            anchors.rightMargin: Theme.space4
            spacing: Theme.space3
            IconButton {
                visible: view.narrow
                iconName: "arrow-left"
                label: I18n.t("common.back")
                onClicked: view.backRequested()
            }
            Item {
                implicitWidth: 40
                implicitHeight: 40
                Avatar {
                    anchors.fill: parent
                    size: 40
                    name: view.shownName
                    seed: view.room.roomId || ""
                    source: view.room.avatarUrl || ""
                }
                // Direct chats: the partner's presence (no information counts as offline).
                Rectangle {
                    objectName: "chatHeaderPresenceDot"
                    visible: headerState.isDirect
                    width: 12
                    height: 12
                    radius: 6
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    color: headerState.presence === "online" ? Theme.success
                         : headerState.presence === "unavailable" ? Theme.warning : Theme.textMuted
                    border.width: 2
                    border.color: Theme.bgSurface
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    objectName: "chatHeaderTitle"
                    Layout.fillWidth: true
                    text: view.shownName
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.textPrimary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontTitle
                    font.weight: Theme.weightSemibold
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Item {
                    Layout.fillWidth: true
                    implicitWidth: Math.max(subtitleText.implicitWidth, typingLine.implicitWidth)
                    implicitHeight: 18
                    visible: view.secondLine.length > 0
                    Text {
                        id: subtitleText
                        objectName: "chatHeaderSubtitle"
                        anchors.fill: parent
                        visible: !view.showTyping
                        text: headerState.subtitle
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        verticalAlignment: Text.AlignVCenter
                        color: Theme.textSecondary
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSecondary
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    TypingIndicator {
                        id: typingLine
                        objectName: "chatHeaderTyping"
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width
                        text: view.showTyping ? headerState.typingText : ""
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }
            ProviderHeaderButtons {
                objectName: "providerPanels_before_search"
                entries: view.providerPanelsAt("before_search")
                openPanel: view.openProviderPanel
                onActivated: (panel) => view.activateProviderPanel(panel)
            }
            IconButton {
                id: searchButton
                objectName: "chatSearchButton"
                iconName: "search"
                label: I18n.t("common.search")
                // Shown pressed while open; a plain button to assistive technology.
                checked: view.searchOpen
                onClicked: view.searchOpen ? view.closeSearch() : view.openSearch()
            }
            ProviderHeaderButtons {
                objectName: "providerPanels_after_search"
                entries: view.providerPanelsAt("after_search")
                openPanel: view.openProviderPanel
                onActivated: (panel) => view.activateProviderPanel(panel)
            }
            IconButton {
                objectName: "threadsButton"
                visible: !!view.pane && !view.narrow
                iconName: "message-square"
                label: I18n.t("thread.threads")
                checked: !!view.pane && view.pane.threadsOpen
                onClicked: view.pane.toggleThreads()
            }
            IconButton {
                id: jumpButton
                objectName: "jumpToDateButton"
                visible: !view.narrow
                iconName: "calendar"
                label: I18n.t("jump_to_date.title")
                checked: view.inlineForm === "jump-to-date"
                onClicked: view.toggleForm("jump-to-date")
            }
            IconButton {
                objectName: "autoDeleteButton"
                visible: !!view.roomStore && !view.narrow
                iconName: "clock"
                label: I18n.t("auto_delete.title")
                onClicked: view.autoDeleteRequested()
            }
            // Unlike the secondary buttons, provider actions stay on narrow windows.
            ProviderHeaderButtons {
                objectName: "providerActions"
                entries: view.providerActions
                round: true
                onActivated: (action) => providerSlots.runChatHeaderAction(view.roomId, action.appId, action.id)
            }
            ProviderHeaderButtons {
                objectName: "providerPanels_before_info"
                entries: view.providerPanelsAt("before_info")
                openPanel: view.openProviderPanel
                onActivated: (panel) => view.activateProviderPanel(panel)
            }
            IconButton {
                objectName: "roomInfoButton"
                visible: !!view.roomStore
                iconName: "info"
                label: headerState.isDirect ? I18n.t("panels.chat_info") : I18n.t("panels.group_info")
                onClicked: view.infoRequested()
            }
            ProviderHeaderButtons {
                objectName: "providerPanels_after_info"
                entries: view.providerPanelsAt("after_info")
                openPanel: view.openProviderPanel
                onActivated: (panel) => view.activateProviderPanel(panel)
            }
        }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.border }
    }

    FocusScope {
        id: searchBar
        objectName: "chatSearchBar"
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        height: view.searchOpen ? 52 : 0
        visible: view.searchOpen
        Accessible.role: Accessible.ToolBar
        Accessible.name: I18n.t("chat.search_in_chat")
        Keys.onEscapePressed: view.closeSearch()

        Rectangle { anchors.fill: parent; color: Theme.bgSurface }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: Theme.space4
            anchors.rightMargin: Theme.space4
            spacing: Theme.space2
            SearchField {
                id: searchField
                objectName: "chatSearchField"
                Layout.fillWidth: true
                focus: true
                escapeClears: false
                placeholderText: I18n.t("chat.search_in_chat")
                text: view.searchText
                onTextChanged: if (view.searchText !== text) view.searchText = text
                Keys.onReturnPressed: (event) => view.moveMatch((event.modifiers & Qt.ShiftModifier) ? 1 : -1)
                Keys.onEnterPressed: (event) => view.moveMatch((event.modifiers & Qt.ShiftModifier) ? 1 : -1)
            }
            Text {
                objectName: "chatSearchCount"
                visible: view.searching
                text: view.matchCount === 0 ? I18n.t("chat.search_no_results")
                    : view.matchIndex < 0 ? I18n.t("chat.search_matches", {count: view.matchCount})
                    : I18n.t("chat.search_position", {current: view.matchIndex + 1, total: view.matchCount})
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSecondary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            IconButton {
                objectName: "chatSearchPrevious"
                // A click keeps the typing in the field; Tab still reaches it.
                focusPolicy: Qt.TabFocus
                iconName: "chevron-up"
                label: I18n.t("chat.search_previous")
                enabled: view.matchCount > 0 && view.matchIndex !== 0
                onClicked: view.moveMatch(-1)
            }
            IconButton {
                objectName: "chatSearchNext"
                // A click keeps the typing in the field; Tab still reaches it.
                focusPolicy: Qt.TabFocus
                iconName: "chevron-down"
                label: I18n.t("chat.search_next")
                enabled: view.matchCount > 0 && view.matchIndex >= 0 && view.matchIndex < view.matchCount - 1
                onClicked: view.moveMatch(1)
            }
            IconButton {
                objectName: "chatSearchClose"
                iconName: "x"
                label: I18n.t("chat.search_close")
                onClicked: view.closeSearch()
            }
        }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.border }
    }

    Item {
        id: body
        anchors.top: searchBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }

    UserMiniCard {
        id: userCard
        anchors.top: searchBar.bottom
        anchors.topMargin: Theme.space3
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(360, view.width - 2 * Theme.space4)
        z: 10
        visible: view.cardUserId.length > 0 && !!view.roomStore
        userId: view.cardUserId
        roomId: view.roomId
        inGroup: !headerState.isDirect
        roomStore: view.roomStore
        onCloseRequested: view.cardUserId = ""
        onNewMessageRequested: {
            view.cardUserId = ""
            view.newMessageRequested()
        }
        onFullProfileRequested: (userId) => {
            view.cardUserId = ""
            view.fullProfileRequested(userId)
        }
    }
}
