// Shown when an image, video or audio could not be downloaded or decrypted.
import QtQuick
import Halvion 1.0
import kit

Rectangle {
    id: box
    property string body: ""
    implicitWidth: 240
    implicitHeight: 56
    radius: Theme.radiusInput
    color: Theme.bgApp
    border.color: Theme.border
    Row {
        anchors.fill: parent
        anchors.margins: Theme.space3
        spacing: Theme.space3
        Icon { anchors.verticalCenter: parent.verticalCenter; name: "image-off"; size: 20; color: Theme.textMuted }
        Column {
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
                text: I18n.t("message.media_unavailable")
                textFormat: Text.PlainText
                color: Theme.textMuted
                font.pixelSize: Theme.fontCaption
            }
        }
    }
}
