// The top of a store detail view: "Back" and a card with the icon (a globe when it has none),
// the name and the author or owner.
import QtQuick
import QtQuick.Layouts
import kit
import Halvion 1.0

ColumnLayout {
    id: head
    property string icon
    property string name
    property string byline
    signal back()

    spacing: Theme.space4
    Button {
        objectName: "detailBack"
        kind: "secondary"
        text: I18n.t("common.back")
        onClicked: head.back()
    }
    RowLayout {
        spacing: Theme.space4
        Rectangle {
            Layout.preferredWidth: 72
            Layout.preferredHeight: 72
            radius: 16
            color: Theme.bgHover
            Image { id: image; anchors.fill: parent; source: head.icon; sourceSize: Qt.size(72, 72); visible: status === Image.Ready }
            Icon { anchors.centerIn: parent; visible: !image.visible; name: "globe"; size: 32 }
        }
        ColumnLayout {
            spacing: 2
            Text {
                text: head.name
                color: Theme.textPrimary
                font.pixelSize: Theme.fontPage
                font.weight: Font.DemiBold
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                text: head.byline
                color: Theme.textSecondary
                font.pixelSize: Theme.fontBody
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }
}
