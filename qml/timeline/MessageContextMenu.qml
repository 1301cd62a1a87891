// The message menu: the emotion bar, then Reply, Reply in thread (once threads exist), Pin or
// Unpin, Copy Text, Copy link, Forward, Edit (own messages), End poll (own open polls) and, after a
// line, Delete. 220 px wide at the pointer, kept 8 px inside the window; a click beside it or
// Escape closes it, and every entry closes it after acting. Up/Down move between the rows,
// Left/Right along the emotion bar (its last button opens the full emoji board), Enter or Space
// chooses. For a message of the user that the server did not take: Retry, Copy Text and Delete
// only.
import QtQuick
import QtQuick.Templates as T
import Halvion 1.0
import kit

T.Popup {
    id: menu
    objectName: "messageContextMenu"

    // What the open menu acts on (set by openFor).
    property string eventId
    property string messageText
    property bool isOwn: false
    property string senderId
    property bool isPoll: false
    property bool canPin: false
    property bool pinned: false
    property bool canDelete: false
    property bool canEndPoll: false
    // Reply in thread is offered once the threads view exists; the thread root is the event's
    // own root when it is a thread reply, else the event.
    property bool threadsAvailable: false
    property string threadRootId
    property Item returnFocusTo: null
    // A message of the user that the server did not take: Retry, Copy Text and Delete only.
    property bool failed: false
    property string txnId

    signal emotionChosen(string key)
    // The bar's last button: react with any emoji from the board.
    signal moreEmojiChosen()
    signal replyChosen()
    signal replyInThreadChosen(string rootId)
    signal pinChosen()
    signal copyChosen()
    signal copyLinkChosen()
    signal forwardChosen()
    signal editChosen()
    signal endPollChosen()
    signal deleteChosen()
    signal retryChosen()

    readonly property var emotions: TimelineText.emotions()
    // Entries below the emotion bar, in order; Delete comes after the separator.
    readonly property var entries: {
        if (failed)
            return [{ id: "retry", text: I18n.t("common.retry"), icon: "refresh-cw" },
                    { id: "copy", text: I18n.t("message.copy"), icon: "copy" },
                    { id: "delete", text: I18n.t("message.delete"), icon: "trash-2", danger: true }]
        var e = [{ id: "reply", text: I18n.t("message.reply"), icon: "reply" }]
        if (threadsAvailable) e.push({ id: "thread", text: I18n.t("message.reply_in_thread"), icon: "message-square" })
        if (canPin) e.push({ id: "pin", text: I18n.t(pinned ? "message.unpin" : "message.pin"), icon: "pin" })
        e.push({ id: "copy", text: I18n.t("message.copy"), icon: "copy" })
        e.push({ id: "link", text: I18n.t("message.copy_link"), icon: "link" })
        e.push({ id: "forward", text: I18n.t("message.forward"), icon: "forward" })
        if (isOwn && !isPoll) e.push({ id: "edit", text: I18n.t("message.edit"), icon: "pencil" })
        if (canEndPoll) e.push({ id: "endPoll", text: I18n.t("message.end_poll"), icon: "circle-check" })
        if (canDelete) e.push({ id: "delete", text: I18n.t("message.delete"), icon: "trash-2", danger: true })
        return e
    }
    readonly property var entryIds: entries.map(function (x) { return x.id })
    // Keyboard position: 0 is the emotion bar (none for a failed message), 1.. the entries.
    property int current: 1
    readonly property int firstPosition: failed ? 1 : 0
    property int emotionIndex: 0

    // Opens for a bubble's row content at a point of `origin`. `flags` carries what the room
    // decides: canPin, pinned, canDelete, canEndPoll.
    function openFor(content, origin, px, py, flags) {
        eventId = content.eventId || ""
        messageText = content.copyText || ""
        isOwn = !!content.isOwn
        senderId = content.senderId || ""
        isPoll = !!content.isPoll
        threadRootId = content.threadRootId || eventId
        canPin = !!flags.canPin
        pinned = !!flags.pinned
        canDelete = !!flags.canDelete
        canEndPoll = !!flags.canEndPoll
        failed = content.delivery === "failed" && !!content.txnId
        txnId = content.txnId || ""
        returnFocusTo = origin
        var p = origin.mapToItem(parent, px, py)
        var place = placement(p.x, p.y, parent.width, parent.height, entries.length)
        x = place.x
        y = place.y
        current = 1
        emotionIndex = 0
        open()
    }
    // At the pointer, pushed inside the window by 8 px, assuming 52 + 40 per entry + 8 px.
    function placement(px, py, w, h, count) {
        var estimated = 52 + 40 * count + 8
        return { x: Math.max(8, Math.min(px, w - 220 - 8)), y: Math.max(8, Math.min(py, h - estimated - 8)) }
    }
    function choose(id) {
        close()
        switch (id) {
        case "reply": replyChosen(); break
        case "thread": replyInThreadChosen(threadRootId); break
        case "pin": pinChosen(); break
        case "copy": copyChosen(); break
        case "link": copyLinkChosen(); break
        case "forward": forwardChosen(); break
        case "edit": editChosen(); break
        case "endPoll": endPollChosen(); break
        case "delete": deleteChosen(); break
        case "retry": retryChosen(); break
        }
    }
    function chooseEmotion(i) {
        close()
        emotionChosen(emotions[i].emoji)
    }
    function entryItem(i) { return entryRepeater.itemAt(i) }
    function focusCurrent() {
        if (current === 0) {
            var emo = emotionIndex < emotions.length ? emotionRepeater.itemAt(emotionIndex) : moreEmojiButton
            if (emo) emo.forceActiveFocus(Qt.TabFocusReason)
        } else {
            var entry = entryItem(current - 1)
            if (entry) entry.focusEntry()
        }
    }
    onCurrentChanged: if (opened) focusCurrent()
    onEmotionIndexChanged: if (opened) focusCurrent()
    onOpened: focusCurrent()
    onClosed: if (returnFocusTo) returnFocusTo.forceActiveFocus(Qt.PopupFocusReason)

    parent: T.Overlay.overlay
    width: 220
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    padding: Theme.space1
    modal: true
    dim: false
    focus: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    // Assistive technology meets the popup's own frame first: it carries the popup's name.
    Component.onCompleted: contentItem.parent.Accessible.name = Qt.binding(() => I18n.t("message.message_actions"))
    // The full-window backdrop: clear, it only takes the click that closes the menu.
    T.Overlay.modal: Item { objectName: "messageMenuBackdrop" }

    background: Rectangle {
        radius: Theme.radiusCard
        color: Theme.bgElevated
        border.width: 1
        border.color: Theme.border
        Rectangle {
            z: -1
            anchors.fill: parent
            anchors.topMargin: 2
            anchors.bottomMargin: -4
            anchors.leftMargin: -1
            anchors.rightMargin: -1
            radius: parent.radius + 2
            color: Qt.rgba(0, 0, 0, Theme.dark ? 0.35 : 0.08)
        }
    }

    contentItem: FocusScope {
        Accessible.role: Accessible.PopupMenu
        Accessible.name: I18n.t("message.message_actions")
        implicitHeight: column.implicitHeight
        Keys.onUpPressed: menu.current = menu.current <= menu.firstPosition ? menu.entries.length : menu.current - 1
        Keys.onDownPressed: menu.current = menu.current >= menu.entries.length ? menu.firstPosition : menu.current + 1
        Keys.onLeftPressed: if (menu.current === 0) menu.emotionIndex = Math.max(0, menu.emotionIndex - 1)
        Keys.onRightPressed: if (menu.current === 0) menu.emotionIndex = Math.min(menu.emotions.length, menu.emotionIndex + 1)
        Column {
            id: column
            width: parent.width
            spacing: 0
            Row {
                id: emotionBar
                objectName: "emotionBar"
                visible: !menu.failed
                width: parent.width
                height: 44
                spacing: 0
                Accessible.role: Accessible.ToolBar
                Accessible.name: I18n.t("chat.emotions")
                Repeater {
                    id: emotionRepeater
                    model: menu.emotions
                    delegate: T.AbstractButton {
                        id: emo
                        required property var modelData
                        required property int index
                        objectName: "emotion_" + modelData.id
                        width: emotionBar.width / 9
                        height: emotionBar.height
                        hoverEnabled: true
                        focusPolicy: Qt.StrongFocus
                        Accessible.role: Accessible.Button
                        Accessible.name: I18n.t(modelData.labelKey)
                        onClicked: menu.chooseEmotion(index)
                        Keys.onReturnPressed: menu.chooseEmotion(index)
                        Keys.onEnterPressed: menu.chooseEmotion(index)
                        Keys.onSpacePressed: menu.chooseEmotion(index)
                        contentItem: Item {
                            Image {
                                anchors.centerIn: parent
                                source: "image://icon/emotion-" + emo.modelData.id + "?color=" + encodeURIComponent(Theme.textPrimary)
                                sourceSize.width: 20
                                sourceSize.height: 20
                                scale: emo.hovered || emo.activeFocus ? 1.15 : 1
                                Behavior on scale { NumberAnimation { duration: Theme.motionFast; easing.type: Easing.OutCubic } }
                            }
                        }
                        background: Rectangle {
                            radius: Theme.radiusInput
                            color: emo.hovered || emo.activeFocus ? Theme.bgHover : "transparent"
                            FocusRing { target: emo; shown: emo.activeFocus }
                        }
                        Loader {
                            active: emo.hovered || emo.activeFocus
                            sourceComponent: Tooltip { parent: emo; text: I18n.t(emo.modelData.labelKey); placement: "above"; visible: true }
                        }
                    }
                }
                IconButton {
                    id: moreEmojiButton
                    objectName: "moreEmojiButton"
                    width: emotionBar.width / 9
                    height: emotionBar.height
                    iconName: "smile"
                    label: I18n.t("message.add_reaction")
                    tooltipPlacement: "above"
                    onClicked: { menu.close(); menu.moreEmojiChosen() }
                    Keys.onSpacePressed: clicked()
                }
            }
            Rectangle { visible: !menu.failed; width: parent.width; height: 1; color: Theme.border; opacity: 0.6 }
            Item { width: 1; height: Theme.space1 }
            Repeater {
                id: entryRepeater
                model: menu.entries
                delegate: Column {
                    id: entryRow
                    required property var modelData
                    required property int index
                    width: column.width
                    function focusEntry() { entry.forceActiveFocus(Qt.TabFocusReason) }
                    MenuSeparator { visible: !!entryRow.modelData.danger; width: parent.width }
                    // A plain item, not a control: controls put back their own accessible role
                    // once an assistive technology connects, and this one is a menu item.
                    Item {
                        id: entry
                        objectName: "menuEntry_" + entryRow.modelData.id
                        width: parent.width
                        height: 36
                        activeFocusOnTab: true
                        readonly property string text: entryRow.modelData.text
                        readonly property bool hovered: entryHover.hovered
                        Accessible.role: Accessible.MenuItem
                        Accessible.name: text
                        Accessible.focusable: true
                        Accessible.focused: activeFocus
                        Accessible.onPressAction: menu.choose(entryRow.modelData.id)
                        Keys.onReturnPressed: menu.choose(entryRow.modelData.id)
                        Keys.onEnterPressed: menu.choose(entryRow.modelData.id)
                        Keys.onSpacePressed: menu.choose(entryRow.modelData.id)
                        HoverHandler {
                            id: entryHover
                            cursorShape: Qt.PointingHandCursor
                            onHoveredChanged: if (hovered) menu.current = entryRow.index + 1
                        }
                        TapHandler { onTapped: menu.choose(entryRow.modelData.id) }
                        readonly property color tint: entryRow.modelData.danger ? Theme.critical : Theme.textPrimary
                        Rectangle {
                            anchors.fill: parent
                            radius: Theme.radiusInput
                            color: entry.activeFocus || entry.hovered
                                   ? (entryRow.modelData.danger ? Qt.rgba(Theme.critical.r, Theme.critical.g, Theme.critical.b, 0.14) : Theme.bgHover)
                                   : "transparent"
                        }
                        Row {
                            anchors.verticalCenter: parent.verticalCenter
                            leftPadding: Theme.space2 + 2
                            spacing: Theme.space2 + 2
                            Icon {
                                anchors.verticalCenter: parent.verticalCenter
                                name: entryRow.modelData.icon
                                size: 16
                                color: entryRow.modelData.danger ? Theme.critical : Theme.textSecondary
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: entry.text
                                color: entry.tint
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.fontBody
                            }
                        }
                    }
                }
            }
        }
    }
}
