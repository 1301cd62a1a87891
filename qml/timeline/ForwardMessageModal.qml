// Forward a message: every joined room (this one too) with avatar, name and member count, filtered
// by a search field. Choosing a room forwards at once; while it runs every row is disabled and the
// chosen one shows progress. Success closes the dialog, a failure shows its message.
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Halvion 1.0
import kit

T.Popup {
    id: dialog
    objectName: "forwardDialog"
    property MessageActions actions
    property string eventId
    property string errorText: ""
    property Item returnFocusTo: null
    readonly property bool busy: !!actions && actions.forwardingTo.length > 0
    property var rooms: []

    function openFor(id, origin) {
        eventId = id
        errorText = ""
        search.text = ""
        refresh()
        returnFocusTo = origin || null
        open()
    }
    function refresh() { rooms = actions ? actions.forwardRooms(search.text) : [] }
    function choose(roomId) {
        if (busy) return
        errorText = ""
        actions.forward(eventId, roomId)
    }
    Connections {
        target: dialog.actions
        function onForwardFinished(ok, error) {
            if (!dialog.opened) return
            if (ok) dialog.close()
            else dialog.errorText = error.length > 0 ? error : I18n.t("message.forward_error")
        }
    }

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(420, parent ? parent.width - 32 : 420)
    height: Math.min(560, parent ? parent.height - 64 : 560)
    modal: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    // Assistive technology meets the popup's own frame first: it carries the popup's name.
    Component.onCompleted: contentItem.parent.Accessible.name = Qt.binding(() => I18n.t("message.forward_message"))
    padding: Theme.space4
    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.4) }
    onOpened: search.forceActiveFocus(Qt.PopupFocusReason)
    onClosed: if (returnFocusTo) returnFocusTo.forceActiveFocus(Qt.PopupFocusReason)

    background: Rectangle { radius: Theme.radiusCard; color: Theme.bgElevated; border.color: Theme.border }

    contentItem: ColumnLayout {
        Accessible.role: Accessible.Dialog
        Accessible.name: I18n.t("message.forward_message")
        spacing: Theme.space3
        RowLayout {
            Layout.fillWidth: true
            Text {
                Layout.fillWidth: true
                text: I18n.t("message.forward_message")
                color: Theme.textPrimary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontTitle
                font.weight: Theme.weightSemibold
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            IconButton { iconName: "x"; label: I18n.t("common.close"); onClicked: dialog.close() }
        }
        SearchField {
            id: search
            objectName: "forwardSearch"
            Layout.fillWidth: true
            placeholderText: I18n.t("chats.search")
            Accessible.name: I18n.t("chats.search")
            onTextChanged: dialog.refresh()
            Keys.onDownPressed: { list.currentIndex = 0; list.forceActiveFocus() }
        }
        Text {
            visible: dialog.errorText.length > 0
            Layout.fillWidth: true
            text: dialog.errorText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.critical
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSecondary
        }
        ListView {
            id: list
            objectName: "forwardRooms"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: dialog.rooms
            keyNavigationEnabled: true
            activeFocusOnTab: true
            Accessible.role: Accessible.List
            Accessible.name: I18n.t("message.forward_message")
            delegate: T.AbstractButton {
                id: roomRow
                required property var modelData
                required property int index
                objectName: "forwardRoom"
                width: list.width
                height: 58
                enabled: !dialog.busy
                focus: ListView.isCurrentItem
                hoverEnabled: true
                text: modelData.name
                Accessible.role: Accessible.Button
                Accessible.name: modelData.name + ", " + I18n.t("room.member_count", { count: modelData.memberCount })
                onClicked: dialog.choose(modelData.roomId)
                Keys.onReturnPressed: dialog.choose(modelData.roomId)
                Keys.onEnterPressed: dialog.choose(modelData.roomId)
                background: Rectangle {
                    radius: Theme.radiusInput
                    color: roomRow.hovered || roomRow.activeFocus ? Theme.bgHover : "transparent"
                    FocusRing { target: roomRow; shown: roomRow.activeFocus }
                }
                contentItem: RowLayout {
                    spacing: Theme.space3
                    opacity: roomRow.enabled || dialog.actions.forwardingTo === roomRow.modelData.roomId ? 1 : 0.5
                    Avatar { size: 42; name: roomRow.modelData.name; seed: roomRow.modelData.seed; source: roomRow.modelData.avatarUrl }
                    Column {
                        Layout.fillWidth: true
                        Text { width: parent.width; text: roomRow.modelData.name; elide: Text.ElideRight; textFormat: Text.PlainText; color: Theme.textPrimary; font.family: Theme.fontFamily; font.pixelSize: Theme.fontBody; font.weight: Theme.weightMedium }
                        Text { text: I18n.t("room.member_count", { count: roomRow.modelData.memberCount }); color: Theme.textMuted; font.family: Theme.fontFamily; font.pixelSize: Theme.fontCaption }
                    }
                    Spinner { size: 20; visible: dialog.actions.forwardingTo === roomRow.modelData.roomId }
                }
            }
            Text {
                anchors.centerIn: parent
                visible: list.count === 0
                text: I18n.t("chats.no_results")
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
            }
        }
    }
}
