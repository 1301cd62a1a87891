// The bottom bar of a list column with the pencil button and the creation menu it opens: one
// entry per kind of conversation, each with its hint. The button turns into a close button
// while the menu is open; clicking outside, Escape or choosing an entry closes the menu.
import QtQuick
import QtQuick.Templates as T
import kit
import Halvion 1.0

Item {
    id: bar
    // The kinds offered, in menu order: "dm", "group", "public".
    property var entries: ["dm", "group", "public"]
    signal chosen(string roomType)

    readonly property bool menuOpen: menu.opened
    property string pendingChoice
    readonly property var entryTexts: ({
        "dm": { key: "fab.new_message", icon: "message-circle", hintKey: "fab.new_message_hint" },
        "group": { key: "fab.new_group", icon: "users", hintKey: "fab.new_group_hint" },
        "public": { key: "fab.new_public_group", icon: "globe", hintKey: "fab.new_public_group_hint" }
    })

    implicitHeight: 56

    function openMenu() {
        menu.popup(button, button.width - menu.width, -menu.height - Theme.space2)
        menu.currentIndex = 0
    }

    Rectangle {
        anchors.top: parent.top
        width: parent.width
        height: 1
        color: Theme.border
    }

    IconButton {
        id: button
        objectName: "newChatButton"
        anchors.right: parent.right
        anchors.rightMargin: Theme.space4
        anchors.verticalCenter: parent.verticalCenter
        size: 40
        tone: "accent"
        iconName: bar.menuOpen ? "x" : "pencil"
        label: bar.menuOpen ? I18n.t("common.close") : I18n.t("fab.new_chat")
        onClicked: menu.opened ? menu.close() : bar.openMenu()
        Keys.onSpacePressed: (event) => { event.accepted = true; clicked() }
    }

    Menu {
        id: menu
        objectName: "newChatMenu"
        title: I18n.t("fab.new_chat")
        width: 264
        // A press on the button is its own toggle, not a press outside.
        closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent
        // The choice runs once the menu is gone, so the panel it opens keeps the focus.
        onClosed: {
            const choice = bar.pendingChoice
            bar.pendingChoice = ""
            if (choice) bar.chosen(choice)
            else button.forceActiveFocus(Qt.PopupFocusReason)
        }
    }
    Instantiator {
        model: bar.entries
        onObjectAdded: (index, object) => menu.insertItem(index, object)
        onObjectRemoved: (index, object) => menu.removeItem(object)
        delegate: T.MenuItem {
            id: entry
            required property string modelData
            readonly property var info: bar.entryTexts[modelData] || bar.entryTexts["group"]
            objectName: "newChatEntry-" + modelData
            text: I18n.t(info.key)
            readonly property string hint: I18n.t(info.hintKey)
            implicitWidth: 256
            implicitHeight: 52
            leftPadding: Theme.space3
            rightPadding: Theme.space3
            hoverEnabled: true
            Accessible.role: Accessible.MenuItem
            Accessible.name: text
            Accessible.description: hint
            onTriggered: bar.pendingChoice = modelData

            contentItem: Row {
                spacing: Theme.space3
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 32
                    height: 32
                    radius: 16
                    color: Theme.bgHover
                    Icon { anchors.centerIn: parent; name: entry.info.icon; size: 16; color: Theme.accent }
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    width: entry.availableWidth - 32 - Theme.space3
                    Text {
                        width: parent.width
                        text: entry.text
                        color: Theme.textPrimary
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontBody
                        font.weight: Theme.weightMedium
                        elide: Text.ElideRight
                    }
                    Text {
                        width: parent.width
                        text: entry.hint
                        color: Theme.textMuted
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontCaption
                        elide: Text.ElideRight
                    }
                }
            }
            background: Rectangle {
                radius: Theme.radiusInput
                color: entry.highlighted ? Theme.bgHover : "transparent"
            }
        }
    }
}
