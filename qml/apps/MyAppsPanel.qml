// The installed apps (normal mode: not archived, pinned first; archive mode: the archived ones)
// with a search by name or author. A click runs an app; a row's menu (three dots on hover, or a
// right click at the pointer) pins, archives, restores or uninstalls; pinned rows can be dragged
// onto each other to reorder them.
import QtQuick
import QtQuick.Layouts
import kit
import Halvion 1.0

ColumnLayout {
    id: list
    required property AppsSection section
    property bool archiveMode: false
    property string runningAppId
    signal appChosen(string appId)
    signal removeRequested(string appId)

    spacing: Theme.space2
    readonly property var rows: { list.section.installed; list.section.archived; return list.section.installedList(search.text, list.archiveMode) }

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
        iconName: list.archiveMode ? "archive" : "puzzle"
        title: search.text.trim() !== "" ? I18n.t("search.no_results")
             : list.archiveMode ? I18n.t("myapps.no_archived_apps") : I18n.t("myapps.no_installed_apps")
        hint: search.text.trim() === "" && !list.archiveMode ? I18n.t("myapps.browse_hint") : ""
    }
    ListView {
        id: appList
        objectName: list.archiveMode ? "archivedAppsList" : "installedAppsList"
        Layout.fillWidth: true
        Layout.fillHeight: true
        visible: list.rows.length > 0
        clip: true
        spacing: 2
        model: list.rows
        Accessible.role: Accessible.List
        Accessible.name: list.archiveMode ? I18n.t("apps.archive_title") : I18n.t("apps.my_apps_title")
        delegate: Item {
            id: row
            required property var modelData
            required property int index
            readonly property string appId: modelData.id
            readonly property bool pinned: modelData.pinned
            width: appList.width
            height: 56
            z: dragHandler.active ? 2 : 0
            Accessible.role: Accessible.ListItem
            Accessible.name: modelData.name

            Rectangle {
                id: body
                width: row.width
                height: row.height
                radius: Theme.radiusCard
                color: list.runningAppId === row.appId ? Theme.bgSelected
                     : (hover.hovered || drop.containsDrag) ? Theme.bgHover : "transparent"
                Drag.active: dragHandler.active
                Drag.keys: ["hv-pinned-app"]
                Drag.source: row
                Drag.hotSpot.x: width / 2
                Drag.hotSpot.y: height / 2

                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: Theme.space2
                    anchors.rightMargin: Theme.space1
                    spacing: Theme.space3
                    Image {
                        id: icon
                        Layout.preferredWidth: 36
                        Layout.preferredHeight: 36
                        source: row.modelData.icon
                        sourceSize: Qt.size(36, 36)
                        // A catalogue icon that fails to load is left out.
                        visible: status !== Image.Error
                        Accessible.ignored: true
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
                            Icon {
                                objectName: "pinMarker"
                                visible: row.pinned
                                name: "pin"
                                size: 12
                                color: Theme.accent
                            }
                        }
                        Text {
                            Layout.fillWidth: true
                            text: "v" + row.modelData.version + (row.modelData.author ? " • " + row.modelData.author : "")
                            elide: Text.ElideRight
                            color: Theme.textMuted
                            font.pixelSize: Theme.fontCaption
                        }
                    }
                    IconButton {
                        id: moreButton
                        objectName: "appRowMenuButton"
                        visible: hover.hovered || menu.opened || activeFocus
                        iconName: "more-horizontal"
                        label: I18n.t("myapps.more", { name: row.modelData.name })
                        onClicked: menu.openFor(moreButton)
                    }
                }
            }
            HoverHandler { id: hover }
            TapHandler {
                acceptedButtons: Qt.LeftButton
                onTapped: list.appChosen(row.appId)
            }
            TapHandler {
                acceptedButtons: Qt.RightButton
                onTapped: (point) => menu.openAt(row, point.position.x, point.position.y)
            }
            Accessible.onPressAction: list.appChosen(row.appId)
            // Only pinned rows of the normal list drag; the body follows the pointer and drops
            // onto the row under it.
            DragHandler {
                id: dragHandler
                target: body
                enabled: row.pinned && !list.archiveMode
                yAxis.enabled: true
                xAxis.enabled: false
                onActiveChanged: {
                    if (!active) {
                        body.Drag.drop()
                        body.x = 0
                        body.y = 0
                    }
                }
            }
            DropArea {
                id: drop
                anchors.fill: parent
                keys: ["hv-pinned-app"]
                enabled: row.pinned && !list.archiveMode
                onDropped: (event) => {
                    const source = event.source
                    if (source && source !== row && source.pinned && source.parent === row.parent)
                        list.section.dropPinned(source.appId, row.appId)
                }
            }
            ContextMenu {
                id: menu
                width: 200
                title: row.modelData.name
                MenuItem {
                    visible: !list.archiveMode
                    height: visible ? implicitHeight : 0
                    text: row.pinned ? I18n.t("myapps.unpin") : I18n.t("myapps.pin")
                    iconName: row.pinned ? "pin-off" : "pin"
                    onTriggered: list.section.setPinned(row.appId, !row.pinned)
                }
                MenuItem {
                    visible: !list.archiveMode
                    height: visible ? implicitHeight : 0
                    text: I18n.t("myapps.archive")
                    iconName: "archive"
                    onTriggered: list.section.setArchived(row.appId, true)
                }
                MenuItem {
                    visible: list.archiveMode
                    height: visible ? implicitHeight : 0
                    text: I18n.t("myapps.unarchive")
                    iconName: "archive-restore"
                    onTriggered: list.section.setArchived(row.appId, false)
                }
                MenuItem {
                    text: I18n.t("myapps.uninstall")
                    iconName: "trash-2"
                    danger: true
                    // As everywhere, uninstalling also revokes what the app was granted.
                    onTriggered: list.removeRequested(row.appId)
                }
            }
        }
    }
    Text {
        objectName: "archivedHint"
        Layout.fillWidth: true
        visible: !list.archiveMode && list.section.archived.length > 0
        text: I18n.t("myapps.archived_hint", { count: list.section.archived.length })
        color: Theme.textMuted
        font.pixelSize: Theme.fontCaption
        horizontalAlignment: Text.AlignHCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
