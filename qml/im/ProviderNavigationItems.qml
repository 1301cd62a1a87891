// The providers' entries in the navigation rail, right after Apps: one 40 px button per item
// with the app's catalogue picture ("Box" when it does not load), a bar on the left edge while
// that app is open full screen, and the item's count.
import QtQuick
import QtQuick.Templates as T
import kit
import Halvion 1.0

Column {
    id: rail
    // The app shown full screen ("" for none).
    property string activeAppId: ""
    signal openRequested(string appId, string title, string icon)
    spacing: Theme.space2
    visible: providerSlots.navigationItems.length > 0

    ProviderSlots { id: providerSlots }

    Repeater {
        model: providerSlots.navigationItems
        delegate: T.AbstractButton {
            id: entry
            required property var modelData
            objectName: "providerNav:" + modelData.id
            anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
            implicitWidth: 40
            implicitHeight: 40
            focusPolicy: Qt.StrongFocus
            hoverEnabled: true
            readonly property bool active: rail.activeAppId === modelData.appId
            Accessible.role: Accessible.PageTab
            Accessible.name: modelData.badge > 0 ? modelData.title + ", " + (modelData.badge > 99 ? "99+" : modelData.badge) : modelData.title
            Accessible.selected: active
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: rail.openRequested(modelData.appId, modelData.title, modelData.icon)

            background: Rectangle {
                radius: Theme.radiusCard
                color: entry.active ? Theme.bgSelected : entry.hovered ? Theme.bgHover : "transparent"
                FocusRing { target: entry; targetRadius: Theme.radiusCard }
            }
            contentItem: Item {
                Image {
                    id: picture
                    anchors.centerIn: parent
                    width: 24
                    height: 24
                    sourceSize: Qt.size(24, 24)
                    source: providerSlots.appIconUrl(entry.modelData.appId)
                    visible: status === Image.Ready
                    Accessible.ignored: true
                }
                Icon {
                    anchors.centerIn: parent
                    visible: picture.status !== Image.Ready
                    name: "box"
                    size: 20
                    color: entry.active ? Theme.accent : Theme.textSecondary
                }
                Badge {
                    x: parent.width / 2 + 2
                    y: 2
                    count: entry.modelData.badge
                    Accessible.ignored: true
                }
            }
            // The marker of the app open full screen.
            Rectangle {
                visible: entry.active
                x: -(64 - 40) / 2
                width: 3
                height: parent.height
                radius: 1.5
                color: Theme.accent
            }
            Tooltip {
                parent: entry
                text: entry.modelData.title
                visible: (entry.hovered || entry.visualFocus) && !entry.down
            }
        }
    }
}
