// The card of an in-room verification request: who asked whom, the time, and for a request of
// the other user a button that opens the verification dialog on it.
import QtQuick
import Halvion 1.0
import kit

Item {
    id: row
    property var content: ({})
    signal openRequested()
    height: card.height + 2 * Theme.space2
    Rectangle {
        id: card
        objectName: "verificationRequestCard"
        anchors.centerIn: parent
        width: Math.min(row.width - 2 * Theme.space4, 420)
        height: 56
        radius: Theme.radiusCard
        color: Theme.bgElevated
        border.color: Theme.border
        Accessible.role: Accessible.Grouping
        Accessible.name: row.content.a11yName || ""
        Icon {
            id: mark
            anchors.left: parent.left
            anchors.leftMargin: Theme.space4
            anchors.verticalCenter: parent.verticalCenter
            name: "shield-check"
            size: 20
            color: Theme.accent
        }
        Column {
            anchors.left: mark.right
            anchors.leftMargin: Theme.space3
            anchors.right: openButton.visible ? openButton.left : parent.right
            anchors.rightMargin: Theme.space3
            anchors.verticalCenter: parent.verticalCenter
            Text {
                width: parent.width
                text: row.content.title || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.textPrimary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSecondary
                font.weight: Theme.weightMedium
            }
            Text {
                text: row.content.time || ""
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontCaption
            }
        }
        Button {
            id: openButton
            objectName: "verificationRequestOpen"
            anchors.right: parent.right
            anchors.rightMargin: Theme.space3
            anchors.verticalCenter: parent.verticalCenter
            visible: !row.content.outgoing
            kind: "secondary"
            text: I18n.t("verification.verify")
            Accessible.name: I18n.t("verification.verify") + ": " + (row.content.title || "")
            onClicked: row.openRequested()
        }
    }
}
