// Shown when an image, video or audio could not be downloaded or decrypted.
import QtQuick
import Halvion 1.0
import kit

Rectangle {
    id: box
    property string body: ""
    // Why, when known (a download cut for its size or for stalling); else the general text.
    property string reason: ""
    implicitWidth: 240
    implicitHeight: Math.max(56, lines.implicitHeight + 2 * Theme.space3)
    radius: Theme.radiusInput
    color: Theme.bgApp
    border.color: Theme.border
    Row {
        anchors.fill: parent
        anchors.margins: Theme.space3
        spacing: Theme.space3
        Icon { anchors.verticalCenter: parent.verticalCenter; name: "image-off"; size: 20; color: Theme.textMuted }
        Column {
            id: lines
            anchors.verticalCenter: parent.verticalCenter
            width: box.width - 20 - Theme.space3 * 3
            Text {
                width: parent.width
                text: box.body || I18n.t("message.attachment")
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                color: Theme.textPrimary
                font.pixelSize: Theme.fontSecondary
            }
            Text {
                objectName: "mediaUnavailableReason"
                width: parent.width
                text: box.reason || I18n.t("message.media_unavailable")
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                color: Theme.textMuted
                font.pixelSize: Theme.fontCaption
            }
        }
    }
}
