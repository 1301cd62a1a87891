// Reaction chips in first-seen order: the emotion icon or the key, and the count; the user's
// own keys highlighted. Click toggles the user's reaction; a double click opens who reacted and
// leaves the reaction as it was (the single click waits out the double-click interval).
// By keyboard each chip is a Tab stop: Left/Right move along the chips, Space or Enter toggles.
import QtQuick
import QtQuick.Window
import Halvion 1.0
import kit

Flow {
    id: row
    property var chips: []
    signal toggled(string key)
    signal viewRequested(string key)
    // The focused chip went away with its reaction: the focus goes back to the message.
    signal focusReleased()
    spacing: Theme.space1
    Accessible.role: Accessible.ToolBar
    Accessible.name: I18n.t("message.reactions")

    // A new count keeps the chips (the model is their number); a chip added or removed rebuilds
    // them. The key of the chip holding the keyboard focus is kept while the focus stays in
    // this row or falls back to what holds it (the list, when the focused chip is destroyed):
    // after a rebuild the focus returns to the chip of that key, or to the message.
    property string focusedKey: ""
    function focusFellBack() {
        const f = row.Window.activeFocusItem
        if (!f) return true
        for (var p = row; p; p = p.parent) if (p === f) return true
        return false
    }
    function chipWithFocus() {
        for (var i = 0; i < chipRepeater.count; ++i) {
            const chip = chipRepeater.itemAt(i)
            if (chip && chip.activeFocus) return chip
        }
        return null
    }
    function forgetFocusIfMoved() {
        if (!chipWithFocus() && !focusFellBack()) focusedKey = ""
    }
    function settleFocus() {
        const key = focusedKey
        if (key.length === 0 || chipWithFocus() || !focusFellBack()) return
        for (var i = 0; i < chipRepeater.count; ++i) {
            const chip = chipRepeater.itemAt(i)
            if (chip && chip.key === key) { chip.forceActiveFocus(Qt.TabFocusReason); return }
        }
        focusedKey = ""
        row.focusReleased()
    }
    function focusChip(i) {
        const chip = chipRepeater.itemAt(i)
        if (chip) chip.forceActiveFocus(Qt.TabFocusReason)
    }

    Repeater {
        id: chipRepeater
        model: row.chips.length
        onItemRemoved: Qt.callLater(row.settleFocus)
        onItemAdded: Qt.callLater(row.settleFocus)
        delegate: Rectangle {
            id: chip
            required property int index
            readonly property var modelData: row.chips[index] || ({ key: "", emotion: "", count: 0, mine: false })
            readonly property string key: modelData.key
            height: 24
            width: chipRow.width + 2 * Theme.space2
            radius: 12
            color: modelData.mine ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.22) : Theme.bgHover
            border.color: modelData.mine ? Theme.accent : Theme.border
            activeFocusOnTab: true
            onActiveFocusChanged: {
                if (activeFocus) row.focusedKey = key
                else Qt.callLater(row.forgetFocusIfMoved)
            }
            function toggle() { row.toggled(key) }
            Keys.onSpacePressed: toggle()
            Keys.onReturnPressed: toggle()
            Keys.onEnterPressed: toggle()
            Keys.onLeftPressed: row.focusChip(index - 1)
            Keys.onRightPressed: row.focusChip(index + 1)
            Row {
                id: chipRow
                anchors.centerIn: parent
                spacing: Theme.space1
                Image {
                    visible: chip.modelData.emotion.length > 0
                    anchors.verticalCenter: parent.verticalCenter
                    source: visible ? "image://icon/emotion-" + chip.modelData.emotion + "?color=" + encodeURIComponent(Theme.textPrimary) : ""
                    sourceSize.width: 14
                    sourceSize.height: 14
                }
                Text {
                    visible: chip.modelData.emotion.length === 0
                    anchors.verticalCenter: parent.verticalCenter
                    text: chip.modelData.key
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.fontSecondary
                    color: Theme.textPrimary
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: chip.modelData.count
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontCaption
                    color: Theme.textSecondary
                }
            }
            FocusRing { target: chip; targetRadius: chip.radius; shown: chip.activeFocus }
            Timer {
                id: singleClick
                interval: Qt.styleHints.mouseDoubleClickInterval
                onTriggered: chip.toggle()
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: singleClick.restart()
                onDoubleClicked: {
                    singleClick.stop()
                    row.viewRequested(chip.key)
                }
            }
            // The emoji itself and its count ("👍 2"); pressed when it is the user's own.
            Accessible.role: Accessible.Button
            Accessible.name: chip.key + " " + chip.modelData.count
            Accessible.checkable: true
            Accessible.checked: !!chip.modelData.mine
            Accessible.focusable: true
            Accessible.focused: chip.activeFocus
            Accessible.onPressAction: chip.toggle()
        }
    }
}
