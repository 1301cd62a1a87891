// Ctrl+K: find any chat or group by name and open it with Enter.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvion 1.0
import kit

Popup {
    id: switcher
    property var rooms
    property var moreRooms
    property NavigationStore navigation
    signal roomChosen(string roomId)

    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: Overlay.overlay
    width: Math.min(520, (parent ? parent.width : 520) - 2 * Theme.space4)
    // As tall as its rows, up to a limit: a few matches leave no empty card below them.
    height: Math.min(implicitHeight, (parent ? parent.height : 460) - 2 * Theme.space8)
    padding: Theme.space3

    onOpened: { field.text = ""; list.currentIndex = results.count > 0 ? 0 : -1; field.forceActiveFocus() }
    // The popup's own item is what assistive technology meets first: it carries the dialog's
    // role and name (the content is a plain column inside it).
    Component.onCompleted: {
        const frame = contentItem.parent
        frame.Accessible.role = Accessible.Dialog
        frame.Accessible.name = I18n.t("room_switcher.title")
    }

    background: Rectangle {
        color: Theme.bgElevated
        radius: Theme.radiusCard
        border.width: Theme.elevatedBorder ? 1 : 0
        border.color: Theme.border
    }
    Overlay.modal: Rectangle { color: "#80000000" }

    function choose(index) {
        const r = results.get(index)
        if (!r.roomId) return
        close()
        roomChosen(r.roomId)
    }

    RoomSearchModel {
        id: results
        rooms: switcher.rooms
        moreRooms: switcher.moreRooms
        query: field.text
        onCountChanged: list.currentIndex = count > 0 ? 0 : -1
    }

    contentItem: ColumnLayout {
        spacing: Theme.space2
        Text {
            text: I18n.t("room_switcher.title")
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontTitle
            font.weight: Theme.weightSemibold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        SearchField {
            id: field
            Layout.fillWidth: true
            placeholderText: I18n.t("room_switcher.placeholder")
            Keys.onDownPressed: list.incrementCurrentIndex()
            Keys.onUpPressed: list.decrementCurrentIndex()
            Keys.onReturnPressed: switcher.choose(list.currentIndex)
            Keys.onEnterPressed: switcher.choose(list.currentIndex)
        }
        ListView {
            id: list
            objectName: "roomSwitcherList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            // At most seven rows before it scrolls; one row's room for the empty text.
            implicitHeight: Math.min(7 * 56, Math.max(56, contentHeight))
            clip: true
            model: results
            highlightMoveDuration: 0
            boundsBehavior: Flickable.StopAtBounds
            Accessible.role: Accessible.List
            Accessible.name: I18n.t("room_switcher.title")
            delegate: RoomRow {
                width: ListView.view.width
                implicitHeight: 56
                roomId: model.roomId
                roomName: model.name
                avatarUrl: model.avatarUrl
                preview: model.preview
                unreadCount: model.unreadCount
                highlightCount: model.highlightCount
                current: index === list.currentIndex
                onClicked: switcher.choose(index)
            }
            Text {
                anchors.centerIn: parent
                visible: results.count === 0
                text: I18n.t("room_switcher.empty")
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
            }
        }
    }
}
