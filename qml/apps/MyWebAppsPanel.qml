// The installed WebApps with a search by name or URL, pinned first. A click opens one (it
// stays open, "Running", until closed); a row's menu pins, opens the site in the system
// browser or removes it; pinned rows can be dragged onto each other to reorder them.
import QtQuick
import QtQuick.Layouts
import kit
import Halvion 1.0

ColumnLayout {
    id: list
    required property WebAppsSection section

    spacing: Theme.space2
    readonly property var rows: { list.section.installed; list.section.open; return list.section.installedList(search.text) }

    SearchField {
        id: search
        Layout.fillWidth: true
        placeholderText: I18n.t("common.search")
        Accessible.name: I18n.t("common.search")
    }
    EmptyState {
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: Theme.space6
        visible: list.rows.length === 0
        iconName: "globe"
        title: search.text.trim() !== "" ? I18n.t("search.no_results") : I18n.t("mywebapps.no_installed")
        hint: search.text.trim() === "" ? I18n.t("mywebapps.browse_hint") : ""
    }
    ListView {
        id: webAppList
        objectName: "installedWebAppsList"
        Layout.fillWidth: true
        Layout.fillHeight: true
        visible: list.rows.length > 0
        clip: true
        spacing: 2
        model: list.rows
        Accessible.role: Accessible.List
        Accessible.name: I18n.t("apps.webapps_title")
        delegate: Item {
            id: row
            required property var modelData
            readonly property string webAppId: modelData.id
            readonly property bool pinned: modelData.pinned
            width: webAppList.width
            height: 56
            z: dragHandler.active ? 2 : 0
            Accessible.role: Accessible.ListItem
            Accessible.name: modelData.running ? modelData.name + ", " + I18n.t("mywebapps.running") : modelData.name
            Accessible.onPressAction: list.section.openWebApp(row.webAppId)

            Rectangle {
                id: body
                width: row.width
                height: row.height
                radius: Theme.radiusCard
                color: row.modelData.active ? Theme.bgSelected : (hover.hovered || drop.containsDrag) ? Theme.bgHover : "transparent"
                Drag.active: dragHandler.active
                Drag.keys: ["hv-pinned-webapp"]
                Drag.source: row
                Drag.hotSpot.y: height / 2
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: Theme.space2
                    anchors.rightMargin: Theme.space1
                    spacing: Theme.space3
                    Rectangle {
                        Layout.preferredWidth: 36
                        Layout.preferredHeight: 36
                        radius: Theme.radiusCard
                        color: Theme.bgHover
                        Image {
                            id: icon
                            anchors.fill: parent
                            source: row.modelData.icon || ""
                            sourceSize: Qt.size(36, 36)
                            visible: status === Image.Ready
                        }
                        Icon { anchors.centerIn: parent; visible: !icon.visible; name: "globe"; size: 18 }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        RowLayout {
                            spacing: Theme.space1
                            Text {
                                Layout.fillWidth: true
                                text: row.modelData.name
                                elide: Text.ElideRight
                                color: Theme.textPrimary
                                font.pixelSize: Theme.fontBody
                                font.weight: Font.DemiBold
                            }
                            Icon { visible: row.pinned; name: "pin"; size: 12; color: Theme.accent }
                        }
                        Text {
                            Layout.fillWidth: true
                            text: row.modelData.host
                            elide: Text.ElideRight
                            color: Theme.textMuted
                            font.pixelSize: Theme.fontCaption
                        }
                    }
                    Text {
                        visible: row.modelData.running
                        text: I18n.t("mywebapps.running")
                        color: Theme.success
                        font.pixelSize: Theme.fontCaption
                        font.weight: Font.DemiBold
                    }
                    IconButton {
                        id: moreButton
                        visible: hover.hovered || menu.opened || activeFocus
                        iconName: "more-horizontal"
                        label: I18n.t("myapps.more", { name: row.modelData.name })
                        onClicked: menu.openFor(moreButton)
                    }
                }
            }
            HoverHandler { id: hover }
            TapHandler { acceptedButtons: Qt.LeftButton; onTapped: list.section.openWebApp(row.webAppId) }
            TapHandler {
                acceptedButtons: Qt.RightButton
                onTapped: (point) => menu.openAt(row, point.position.x, point.position.y)
            }
            DragHandler {
                id: dragHandler
                target: body
                enabled: row.pinned
                xAxis.enabled: false
                onActiveChanged: if (!active) { body.Drag.drop(); body.x = 0; body.y = 0 }
            }
            DropArea {
                id: drop
                anchors.fill: parent
                keys: ["hv-pinned-webapp"]
                enabled: row.pinned
                onDropped: (event) => {
                    const source = event.source
                    if (source && source !== row && source.pinned && source.parent === row.parent)
                        list.section.dropPinned(source.webAppId, row.webAppId)
                }
            }
            ContextMenu {
                id: menu
                width: 200
                title: row.modelData.name
                MenuItem {
                    text: row.pinned ? I18n.t("myapps.unpin") : I18n.t("myapps.pin")
                    iconName: row.pinned ? "pin-off" : "pin"
                    onTriggered: list.section.setPinned(row.webAppId, !row.pinned)
                }
                MenuItem {
                    text: I18n.t("mywebapps.open_in_browser")
                    iconName: "external-link"
                    onTriggered: list.section.openInBrowser(row.webAppId)
                }
                MenuItem {
                    text: I18n.t("mywebapps.remove")
                    iconName: "trash-2"
                    danger: true
                    onTriggered: list.section.uninstall(row.webAppId)
                }
            }
        }
    }
}
