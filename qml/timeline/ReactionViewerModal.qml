// Who reacted: one tab per reaction key (first-seen order, key and count), opened on the chosen
// key; under it the people with avatar, name and user ID. Escape or a click beside it closes it.
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Halvion 1.0
import kit

T.Popup {
    id: viewer
    objectName: "reactionViewer"
    property var reactions: []   // RoomTimeline.reactionDetails
    property int currentIndex: 0
    property Item returnFocusTo: null
    readonly property var current: reactions.length > currentIndex ? reactions[currentIndex] : null

    function openFor(details, key, origin) {
        if (!details || details.length === 0) return   // nothing to show without reactions
        reactions = details
        currentIndex = 0
        for (var i = 0; i < details.length; ++i)
            if (details[i].key === key) currentIndex = i
        returnFocusTo = origin || null
        open()
    }

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(400, parent ? parent.width - 32 : 400)
    height: Math.min(480, parent ? parent.height - 64 : 480)
    modal: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    // Assistive technology meets the popup's own frame first: it carries the popup's name.
    Component.onCompleted: contentItem.parent.Accessible.name = Qt.binding(() => I18n.t("message.reactions"))
    padding: Theme.space4
    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.4) }
    onOpened: tabs.forceActiveFocus(Qt.PopupFocusReason)
    onClosed: if (returnFocusTo) returnFocusTo.forceActiveFocus(Qt.PopupFocusReason)

    background: Rectangle { radius: Theme.radiusCard; color: Theme.bgElevated; border.color: Theme.border }

    contentItem: ColumnLayout {
        Accessible.role: Accessible.Dialog
        Accessible.name: I18n.t("message.reactions")
        spacing: Theme.space3
        RowLayout {
            Layout.fillWidth: true
            Text {
                Layout.fillWidth: true
                text: I18n.t("message.reactions")
                color: Theme.textPrimary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontTitle
                font.weight: Theme.weightSemibold
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            IconButton { iconName: "x"; label: I18n.t("common.close"); onClicked: viewer.close() }
        }
        Tabs {
            id: tabs
            objectName: "reactionTabs"
            Layout.fillWidth: true
            accessibleName: I18n.t("message.reactions")
            model: viewer.reactions.map(function (r) { return { text: r.key + "  " + r.count } })
            currentIndex: viewer.currentIndex
            onActivated: (i) => viewer.currentIndex = i
        }
        ListView {
            id: people
            objectName: "reactionPeople"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: viewer.current ? viewer.current.users : []
            Accessible.role: Accessible.List
            Accessible.name: viewer.current ? viewer.current.key : ""
            delegate: Item {
                id: person
                required property var modelData
                width: people.width
                height: 48
                Accessible.role: Accessible.ListItem
                Accessible.name: modelData.name + ", " + modelData.userId
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: Theme.space3
                    Avatar { size: 32; name: person.modelData.name; seed: person.modelData.userId; source: person.modelData.avatarUrl; anchors.verticalCenter: parent.verticalCenter }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        Text { text: person.modelData.name; textFormat: Text.PlainText; color: Theme.textPrimary; font.family: Theme.fontFamily; font.pixelSize: Theme.fontBody; font.weight: Theme.weightMedium }
                        Text { text: person.modelData.userId; textFormat: Text.PlainText; color: Theme.textMuted; font.family: Theme.fontFamily; font.pixelSize: Theme.fontCaption }
                    }
                }
            }
            Text {
                anchors.centerIn: parent
                visible: people.count === 0
                text: I18n.t("message.no_reactions")
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
            }
        }
    }
}
