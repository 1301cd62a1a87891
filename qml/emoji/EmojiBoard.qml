// The full emoji board: Sticker / Emoji tabs (when the caller follows tab changes), a search
// field, a sidebar of group buttons, the scrolling groups (recent, the packs, the Unicode groups)
// and a preview strip of the hovered item. A choice closes the board unless Alt or Shift is held.
// Escape or a click beside it closes it.
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Halvion 1.0
import kit

T.Popup {
    id: board
    objectName: "emojiBoard"
    property MatrixClient client: null
    property var packRooms: []
    // "emoji" or "sticker"
    property string tab: "emoji"
    property bool showTabs: false
    // Typed text may be sent as a reaction (the React chip).
    property bool allowTextReaction: false
    property bool recordRecent: true
    property bool returnFocus: true
    property Item returnFocusTo: null

    signal emojiChosen(string text, string shortcode)
    signal customEmojiChosen(string mxc, string shortcode)
    signal stickerChosen(string mxc, string shortcode, string label)
    signal tabChangeRequested(string tab)

    property var previewItem: null
    // The groups hold a button per emoji, thousands of items: they are built when the board is
    // first shown, not with the conversation that keeps the board ready (which cost about
    // 45 MB on every start whether or not the user ever opened it).
    property bool built: false
    onAboutToShow: built = true

    function openAt(origin) {
        returnFocusTo = origin || null
        search.text = ""
        boardModel.setQuery("")
        previewItem = null
        open()
    }
    function choose(item, modifiers) {
        const keepOpen = (modifiers & (Qt.AltModifier | Qt.ShiftModifier)) !== 0
        if (item.kind === "unicode") {
            emojiChosen(item.text, item.shortcode)
            if (!keepOpen && recordRecent) boardModel.recordRecent(item.text)
        } else if (item.kind === "custom") {
            customEmojiChosen(item.mxc, item.shortcode)
        } else {
            stickerChosen(item.mxc, item.shortcode, item.label)
        }
        if (!keepOpen) close()
    }
    function reactWithText() {
        const t = search.text.trim()
        if (t.length === 0) return
        customEmojiChosen(t, t)
        close()
    }
    function groupTitle(g) { return g.label.length > 0 ? g.label : I18n.t(g.labelKey) }
    // Sidebar glyphs of the Unicode groups, in the groups' order.
    readonly property var groupGlyphs: ({ People: "🙂", Nature: "🐻", Food: "🍔", Activity: "⚽", Travel: "✈️",
                                          Object: "💡", Symbol: "♥️", Flag: "🏁" })

    EmojiBoardModel {
        id: boardModel
        client: board.client
        packRooms: board.packRooms
        tab: board.tab
        onSearchStarted: groupList.positionViewAtBeginning()
    }
    onTabChanged: groupList.positionViewAtBeginning()

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(380, parent ? parent.width - 32 : 380)
    height: Math.min(440, parent ? parent.height - 64 : 440)
    modal: true
    dim: false
    focus: true
    padding: 0
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    T.Overlay.modal: Item { objectName: "emojiBoardBackdrop" }
    onOpened: search.forceActiveFocus(Qt.PopupFocusReason)
    onClosed: if (returnFocus && returnFocusTo) returnFocusTo.forceActiveFocus(Qt.PopupFocusReason)

    background: Rectangle { radius: Theme.radiusCard; color: Theme.bgElevated; border.color: Theme.border }

    contentItem: FocusScope {
        Accessible.role: Accessible.Dialog
        Accessible.name: I18n.t("emotions.tab_emoji")
        // Arrow keys walk the items from the focused one (within the board) unless the search
        // field has the focus.
        Keys.onPressed: (event) => {
            if (search.activeFocus) return
            const forward = event.key === Qt.Key_Down || event.key === Qt.Key_Right
            if (!forward && event.key !== Qt.Key_Up && event.key !== Qt.Key_Left) return
            const current = Window.activeFocusItem
            const next = current ? current.nextItemInFocusChain(forward) : null
            if (next) next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
            event.accepted = true
        }
        // The sticker tab without packs.
        Column {
            objectName: "noStickerPacks"
            visible: board.tab === "sticker" && boardModel.groups.length === 0
            anchors.centerIn: parent
            width: parent.width - 2 * Theme.space6
            spacing: Theme.space1
            Text { width: parent.width; horizontalAlignment: Text.AlignHCenter; text: I18n.t("emotions.no_sticker_packs"); color: Theme.textPrimary; font.family: Theme.fontFamily; font.pixelSize: Theme.fontBody; font.weight: Theme.weightSemibold }
            Text { width: parent.width; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap; text: I18n.t("emotions.add_stickers_hint"); color: Theme.textMuted; font.family: Theme.fontFamily; font.pixelSize: Theme.fontSecondary }
        }
        ColumnLayout {
            anchors.fill: parent
            spacing: 0
            RowLayout {
                Layout.fillWidth: true
                Layout.margins: Theme.space2
                spacing: Theme.space2
                Tabs {
                    visible: board.showTabs
                    accessibleName: I18n.t("emotions.tab_emoji")
                    model: [I18n.t("emotions.tab_sticker"), I18n.t("emotions.tab_emoji")]
                    currentIndex: board.tab === "sticker" ? 0 : 1
                    onActivated: (i) => board.tabChangeRequested(i === 0 ? "sticker" : "emoji")
                }
                SearchField {
                    id: search
                    objectName: "emojiSearch"
                    Layout.fillWidth: true
                    maximumLength: 50
                    placeholderText: I18n.t(board.allowTextReaction ? "emotions.search_or_react" : "common.search")
                    Accessible.name: placeholderText
                    onTextEdited: boardModel.setQuery(text)
                    Keys.onReturnPressed: boardModel.flushQuery()
                    Keys.onEnterPressed: boardModel.flushQuery()
                }
                Button {
                    objectName: "reactWithText"
                    visible: board.allowTextReaction && search.text.trim().length > 0
                    text: I18n.t("emotions.react")
                    onClicked: board.reactWithText()
                }
            }
            Rectangle { Layout.fillWidth: true; height: 1; color: Theme.border }
            RowLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: 0
                // Group buttons: a button scrolls its group to the top; the one of the group at
                // the top is marked.
                ListView {
                    id: sidebar
                    objectName: "emojiSidebar"
                    Layout.preferredWidth: 44
                    Layout.fillHeight: true
                    clip: true
                    visible: !boardModel.searching && boardModel.groups.length > 0
                    model: boardModel.groups
                    // The arrow keys are the board's (item to item), not the list's.
                    keyNavigationEnabled: false
                    Accessible.role: Accessible.ToolBar
                    Accessible.name: I18n.t("emotions.tab_emoji")
                    delegate: Column {
                        id: side
                        required property var modelData
                        required property int index
                        width: sidebar.width
                        readonly property bool divided: index > 0 && modelData.kind !== sidebar.model[index - 1].kind
                        Rectangle { visible: side.divided; x: 10; width: 24; height: 1; color: Theme.border }
                        T.AbstractButton {
                            id: sideButton
                            objectName: "emojiGroupButton_" + side.modelData.key
                            x: 4
                            width: 36
                            height: 36
                            hoverEnabled: true
                            focusPolicy: Qt.TabFocus
                            Accessible.role: Accessible.Button
                            Accessible.name: board.groupTitle(side.modelData)
                            onClicked: groupList.positionViewAtIndex(side.index, ListView.Beginning)
                            background: Rectangle {
                                radius: Theme.radiusInput
                                color: groupList.topIndex === side.index ? Theme.bgSelected
                                     : sideButton.hovered ? Theme.bgHover : "transparent"
                                FocusRing { target: sideButton; shown: sideButton.activeFocus }
                            }
                            contentItem: Item {
                                Icon {
                                    anchors.centerIn: parent
                                    visible: side.modelData.kind === "recent"
                                    name: "star"
                                    size: 18
                                    color: Theme.textSecondary
                                }
                                Image {
                                    anchors.centerIn: parent
                                    visible: side.modelData.kind === "pack"
                                    source: side.modelData.avatar
                                    width: 24; height: 24
                                    asynchronous: true
                                    fillMode: Image.PreserveAspectFit
                                }
                                Text {
                                    anchors.centerIn: parent
                                    visible: side.modelData.kind === "unicode"
                                    text: board.groupGlyphs[side.modelData.key] || ""
                                    font.family: "Noto Color Emoji"
                                    font.pixelSize: 18
                                }
                            }
                        }
                    }
                }
                Rectangle { Layout.fillHeight: true; width: 1; color: Theme.border; visible: sidebar.visible }
                // The groups, laid out as they scroll into view.
                ListView {
                    id: groupList
                    objectName: "emojiGroups"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    model: board.built ? boardModel.groups : []
                    cacheBuffer: 80
                    keyNavigationEnabled: false
                    boundsBehavior: Flickable.StopAtBounds
                    readonly property int topIndex: Math.max(0, indexAt(10, contentY + 4))
                    Accessible.role: Accessible.List
                    Accessible.name: I18n.t("emotions.tab_emoji")
                    delegate: Column {
                        id: group
                        required property var modelData
                        required property int index
                        readonly property var items: boardModel.groupItems(index)
                        width: groupList.width
                        padding: Theme.space2
                        spacing: Theme.space1
                        visible: modelData.kind !== "recent" || items.length > 0
                        height: visible ? implicitHeight : 0
                        Text {
                            text: board.groupTitle(group.modelData)
                            color: Theme.textSecondary
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontCaption
                            font.weight: Theme.weightSemibold
                            Accessible.role: Accessible.Heading
                            Accessible.name: text
                        }
                        Text {
                            objectName: "emojiNoResults"
                            visible: group.modelData.kind === "search" && group.items.length === 0
                            text: I18n.t("emotions.no_results_found")
                            color: Theme.textMuted
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontBody
                        }
                        Flow {
                            width: group.width - group.padding * 2
                            Repeater {
                                model: group.items
                                delegate: T.AbstractButton {
                                    id: cell
                                    required property var modelData
                                    objectName: "emoji_" + modelData.shortcode
                                    width: 36
                                    height: 36
                                    hoverEnabled: true
                                    focusPolicy: Qt.TabFocus
                                    Accessible.role: Accessible.Button
                                    Accessible.name: I18n.t("emotions.emoji_aria_label", { label: modelData.label })
                                    onHoveredChanged: if (hovered) board.previewItem = modelData
                                    onActiveFocusChanged: if (activeFocus) board.previewItem = modelData
                                    Keys.onReturnPressed: (event) => board.choose(cell.modelData, event.modifiers)
                                    Keys.onEnterPressed: (event) => board.choose(cell.modelData, event.modifiers)
                                    Keys.onSpacePressed: (event) => board.choose(cell.modelData, event.modifiers)
                                    // The click's modifiers decide whether the board stays open.
                                    MouseArea {
                                        anchors.fill: parent
                                        onClicked: (mouse) => board.choose(cell.modelData, mouse.modifiers)
                                    }
                                    background: Rectangle {
                                        radius: Theme.radiusInput
                                        color: cell.hovered || cell.activeFocus ? Theme.bgHover : "transparent"
                                        FocusRing { target: cell; shown: cell.activeFocus }
                                    }
                                    contentItem: Item {
                                        Text {
                                            anchors.centerIn: parent
                                            visible: cell.modelData.kind === "unicode"
                                            text: cell.modelData.text
                                            font.family: "Noto Color Emoji"
                                            font.pixelSize: 24
                                        }
                                        Image {
                                            anchors.centerIn: parent
                                            visible: cell.modelData.kind !== "unicode"
                                            source: cell.modelData.image
                                            width: 28; height: 28
                                            asynchronous: true
                                            fillMode: Image.PreserveAspectFit
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
            Rectangle { Layout.fillWidth: true; height: 1; color: Theme.border }
            // Preview of the hovered item: glyph or image and its shortcode between colons.
            Row {
                Layout.fillWidth: true
                Layout.margins: Theme.space2
                spacing: Theme.space2
                readonly property var shown: board.previewItem
                    || (board.tab === "emoji" ? { kind: "unicode", text: "🙂", shortcode: "slight_smile", image: "" } : null)
                Text {
                    visible: !!parent.shown && parent.shown.kind === "unicode"
                    text: parent.shown ? parent.shown.text : ""
                    font.family: "Noto Color Emoji"
                    font.pixelSize: 24
                    anchors.verticalCenter: parent.verticalCenter
                }
                Image {
                    visible: !!parent.shown && parent.shown.kind !== "unicode"
                    source: parent.shown && parent.shown.kind !== "unicode" ? parent.shown.image : ""
                    width: 28; height: 28
                    fillMode: Image.PreserveAspectFit
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    objectName: "emojiPreviewShortcode"
                    text: parent.shown ? ":" + parent.shown.shortcode + ":" : ""
                    textFormat: Text.PlainText
                    color: Theme.textSecondary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
    }
}
