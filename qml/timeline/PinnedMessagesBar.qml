// The room's pinned messages above the timeline: one at a time (the newest pin first), with its
// sender and text; a click shows it in the chat and steps to the next one, the pin button unpins
// it (for users who may pin).
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Halvion 1.0
import kit

Rectangle {
    id: bar
    objectName: "pinnedBar"
    property MessageActions actions
    // pinnedMessages() of the actions, refreshed by the owner.
    property var pins: []
    property int index: 0
    signal jumpRequested(string eventId)

    readonly property int count: pins.length
    readonly property var shown: count > 0 ? pins[Math.min(index, count - 1)] : null
    visible: count > 0
    implicitHeight: visible ? 52 : 0
    color: Theme.bgSurface
    onCountChanged: index = count > 0 ? count - 1 : 0

    Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.border }

    T.AbstractButton {
        id: jump
        objectName: "pinnedJump"
        anchors.left: parent.left
        anchors.right: unpin.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.leftMargin: Theme.space2
        hoverEnabled: true
        focusPolicy: Qt.StrongFocus
        Accessible.role: Accessible.Button
        Accessible.name: I18n.t("message.pinned_message") + (bar.count > 1 ? " " + I18n.t("message.pinned_position", { index: bar.count - bar.index, count: bar.count }) : "")
                         + ": " + (bar.shown ? (bar.shown.loaded ? bar.shown.sender + ": " + bar.shown.text : "…") : "")
        Accessible.description: I18n.t("message.show_in_chat")
        onClicked: bar.activate()
        Keys.onReturnPressed: bar.activate()
        Keys.onEnterPressed: bar.activate()
        background: Rectangle {
            radius: Theme.radiusInput
            color: jump.hovered ? Theme.bgHover : "transparent"
            FocusRing { target: jump }
        }
        contentItem: RowLayout {
            spacing: Theme.space3
            // One stroke per pin, the shown one in accent.
            Column {
                Layout.preferredWidth: 3
                Layout.preferredHeight: 36
                spacing: 2
                Repeater {
                    model: Math.min(bar.count, 4)
                    Rectangle {
                        required property int index
                        width: 3
                        height: (36 - 2 * (Math.min(bar.count, 4) - 1)) / Math.min(bar.count, 4)
                        radius: 1
                        color: Math.min(bar.count, 4) - 1 - index === Math.min(bar.count - 1 - bar.index, 3) ? Theme.accent : Theme.border
                    }
                }
            }
            Column {
                Layout.fillWidth: true
                Text {
                    text: I18n.t("message.pinned_message") + (bar.count > 1 ? "  " + I18n.t("message.pinned_position", { index: bar.count - bar.index, count: bar.count }) : "")
                    color: Theme.accent
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontCaption
                    font.weight: Theme.weightSemibold
                }
                Text {
                    width: parent.width
                    text: bar.shown ? (bar.shown.loaded ? bar.shown.sender + ": " + bar.shown.text : "…") : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: Theme.textPrimary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSecondary
                }
            }
        }
    }
    IconButton {
        id: unpin
        objectName: "pinnedUnpin"
        anchors.right: parent.right
        anchors.rightMargin: Theme.space3
        anchors.verticalCenter: parent.verticalCenter
        visible: !!bar.actions && bar.actions.canPin
        width: visible ? implicitWidth : 0
        iconName: "x"
        label: I18n.t("message.unpin")
        onClicked: if (bar.shown) bar.actions.togglePin(bar.shown.eventId)
    }

    function activate() {
        if (!shown) return
        jumpRequested(shown.eventId)
        // The next click shows the pin before it (wrapping to the newest).
        index = index > 0 ? index - 1 : count - 1
    }
}
