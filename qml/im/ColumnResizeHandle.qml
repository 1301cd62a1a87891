// The draggable edge of a resizable column; with keyboard focus, Left/Right resize by 8 px
// (32 px with Shift). `committed` fires when a width should be stored.
import QtQuick
import kit
import Halvion 1.0

Item {
    id: handle
    property int value
    property int from: 280
    property int to: 600
    signal moved(int width)
    signal committed(int width)

    width: 8
    activeFocusOnTab: true
    Accessible.role: Accessible.Separator
    Accessible.name: I18n.t("im.resize_list")
    Accessible.focusable: true

    function step(delta) {
        const w = Math.max(from, Math.min(to, value + delta))
        moved(w)
        committed(w)
    }
    Keys.onLeftPressed: (event) => step(event.modifiers & Qt.ShiftModifier ? -32 : -8)
    Keys.onRightPressed: (event) => step(event.modifiers & Qt.ShiftModifier ? 32 : 8)

    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        width: handle.activeFocus || mouse.containsMouse || mouse.pressed ? 2 : 0
        height: parent.height
        color: Theme.accent
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.SplitHCursor
        property real startX
        property int startValue
        onPressed: (e) => { startX = mapToItem(null, e.x, 0).x; startValue = handle.value }
        onPositionChanged: (e) => {
            if (!pressed) return
            const dx = mapToItem(null, e.x, 0).x - startX
            handle.moved(Math.max(handle.from, Math.min(handle.to, Math.round(startValue + dx))))
        }
        onReleased: handle.committed(handle.value)
    }
}
