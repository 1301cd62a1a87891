// The reply preview above the composer: who is being answered, one line of their message, and
// a cancel button.
import QtQuick
import Halvion 1.0
import kit

Rectangle {
    id: strip
    property var reply: ({})
    signal cancelled()

    visible: !!reply.eventId
    implicitHeight: visible ? 48 : 0
    color: Theme.bgElevated
    radius: Theme.radiusInput
    border.color: Theme.border
    border.width: Theme.elevatedBorder ? 1 : 0

    Rectangle {
        x: Theme.space2
        anchors.verticalCenter: parent.verticalCenter
        width: 3
        height: parent.height - Theme.space3
        radius: 2
        color: Theme.accent
    }
    Icon {
        id: replyIcon
        x: Theme.space4
        anchors.verticalCenter: parent.verticalCenter
        name: "reply"
        size: 16
        color: Theme.accent
    }
    Column {
        anchors.left: replyIcon.right
        anchors.leftMargin: Theme.space2
        anchors.right: cancel.left
        anchors.rightMargin: Theme.space2
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            width: parent.width
            text: I18n.t("message.replying_to_name", { sender: strip.reply.senderName || strip.reply.sender || "" })
            textFormat: Text.PlainText
            color: Theme.accent
            font.pixelSize: Theme.fontSecondary
            font.weight: Theme.weightSemibold
            elide: Text.ElideRight
        }
        Text {
            width: parent.width
            text: (strip.reply.body || "").split("\n")[0]
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.pixelSize: Theme.fontSecondary
            elide: Text.ElideRight
        }
    }
    IconButton {
        id: cancel
        anchors.right: parent.right
        anchors.rightMargin: Theme.space2
        anchors.verticalCenter: parent.verticalCenter
        iconName: "x"
        label: I18n.tOr("chat.cancel_reply", "Cancel reply")
        onClicked: strip.cancelled()
    }
}
