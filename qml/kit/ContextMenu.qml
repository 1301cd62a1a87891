// A Menu opened at the pointer (right click, long press) or, from the keyboard (Menu key,
// Shift+F10), under the focused item. Views call openAt(item, x, y) or openFor(item).
import QtQuick

Menu {
    id: contextMenu
    // Item that gets focus back when the menu closes.
    property Item returnFocusTo: null

    function openAt(item, px, py) {
        returnFocusTo = item
        popup(item, px, py)
    }
    function openFor(item) {
        returnFocusTo = item
        popup(item, Theme.space2, item.height)
    }
    onClosed: if (returnFocusTo) returnFocusTo.forceActiveFocus(Qt.PopupFocusReason)
}
