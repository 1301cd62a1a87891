// A pop-up menu on an elevated surface. Arrow keys move, Enter/Space choose, Escape closes
// (the templates' built-in keyboard handling). Fill it with MenuItem and MenuSeparator.
import QtQuick
import QtQuick.Templates as T

T.Menu {
    id: menu
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding, 200)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    margins: Theme.space2
    padding: Theme.space1
    overlap: 1
    focus: true
    modal: false
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    // Assistive technology meets the popup's own frame first: it carries the popup's name.
    Component.onCompleted: contentItem.parent.Accessible.name = Qt.binding(() => menu.title)

    delegate: MenuItem {}

    contentItem: ListView {
        // A menu with a title is named by it (the pop-up frame itself carries no name).
        Accessible.role: Accessible.PopupMenu
        Accessible.name: menu.title
        Accessible.ignored: menu.title.length === 0
        implicitHeight: contentHeight
        model: menu.contentModel
        interactive: contentHeight + menu.topPadding + menu.bottomPadding > menu.height
        clip: true
        currentIndex: menu.currentIndex
        keyNavigationWraps: true
    }

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 32
        radius: Theme.radiusCard
        color: Theme.bgElevated
        border.width: 1
        border.color: Theme.border
        // A soft shadow below, drawn as a second offset frame (no effect pass per menu).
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

    enter: Transition {
        ParallelAnimation {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: Theme.motionFast; easing.type: Easing.OutCubic }
            NumberAnimation { property: "scale"; from: 0.96; to: 1; duration: Theme.motionFast; easing.type: Easing.OutCubic }
        }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: Theme.motionFast; easing.type: Easing.OutCubic }
    }
}
