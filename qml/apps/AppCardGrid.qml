// A grid of store cards: icon (a globe when it has none), name, author, and a check mark when
// the app is installed. A card opens the app's detail view.
import QtQuick
import QtQuick.Layouts
import kit
import Halvion 1.0

Flow {
    id: grid
    property var apps: []
    property string listName
    signal chosen(string appId)

    spacing: Theme.space3
    Accessible.role: Accessible.List
    Accessible.name: listName

    Repeater {
        model: grid.apps
        delegate: Rectangle {
            id: card
            required property var modelData
            width: Math.max(180, Math.min(240, (grid.width - 2 * grid.spacing) / 3))
            height: 72
            radius: Theme.radiusCard
            color: hover.hovered ? Theme.bgHover : Theme.bgSurface
            border.width: 1
            border.color: Theme.border
            activeFocusOnTab: true
            Accessible.role: Accessible.ListItem
            Accessible.name: modelData.name + ", " + modelData.author + (modelData.installed ? ", " + I18n.t("appstore.installed") : "")
            Accessible.onPressAction: grid.chosen(card.modelData.id)
            Keys.onReturnPressed: grid.chosen(card.modelData.id)
            Keys.onSpacePressed: grid.chosen(card.modelData.id)
            RowLayout {
                anchors.fill: parent
                anchors.margins: Theme.space3
                spacing: Theme.space3
                Rectangle {
                    Layout.preferredWidth: 44
                    Layout.preferredHeight: 44
                    radius: Theme.radiusCard
                    color: Theme.bgHover
                    Image {
                        id: icon
                        anchors.fill: parent
                        source: card.modelData.icon
                        sourceSize: Qt.size(44, 44)
                        visible: status === Image.Ready
                    }
                    Icon { anchors.centerIn: parent; visible: !icon.visible; name: "globe"; size: 20 }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        Layout.fillWidth: true
                        text: card.modelData.name
                        elide: Text.ElideRight
                        color: Theme.textPrimary
                        font.pixelSize: Theme.fontBody
                        font.weight: Font.DemiBold
                    }
                    Text {
                        Layout.fillWidth: true
                        text: card.modelData.author
                        elide: Text.ElideRight
                        color: Theme.textMuted
                        font.pixelSize: Theme.fontCaption
                    }
                }
                Icon {
                    objectName: "installedMark"
                    visible: card.modelData.installed
                    name: "circle-check"
                    size: 16
                    color: Theme.success
                }
            }
            HoverHandler { id: hover }
            TapHandler { onTapped: grid.chosen(card.modelData.id) }
            FocusRing { target: card; targetRadius: Theme.radiusCard }
        }
    }
}
