// The public group directory: directory servers (the own one marked "home", added ones
// removable, a "+" to add one), a search field, the listing with "Load more", and its error
// and empty texts. Clicking a row asks for its preview.
import QtQuick
import QtQuick.Layouts
import kit
import Halvion 1.0

Item {
    id: view
    property PublicRoomDirectory directory
    property bool active: false
    property bool addingOpen: false
    signal previewRequested(var room)

    // The first listing starts when the tab is first shown.
    function startIfIdle() { if (active && directory && directory.status === "idle") directory.refresh() }
    onActiveChanged: startIfIdle()
    onDirectoryChanged: startIfIdle()
    Component.onCompleted: startIfIdle()

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.space2

        Flow {
            objectName: "directoryServers"
            Layout.fillWidth: true
            Layout.leftMargin: Theme.space4
            Layout.rightMargin: Theme.space4
            spacing: Theme.space2
            Repeater {
                model: view.directory ? view.directory.servers : []
                delegate: Rectangle {
                    id: chip
                    readonly property bool selected: view.directory && view.directory.server === modelData
                    readonly property bool own: view.directory && view.directory.ownServer === modelData
                    readonly property bool removable: view.directory && view.directory.isRemovable(modelData)
                    height: 28
                    width: chipRow.implicitWidth + 2 * Theme.space3
                    radius: 14
                    color: selected ? Theme.accent : Theme.bgHover
                    Accessible.role: Accessible.RadioButton
                    Accessible.name: own ? modelData + " (" + I18n.t("groups.home_server") + ")" : modelData
                    Accessible.checked: selected
                    RowLayout {
                        id: chipRow
                        anchors.centerIn: parent
                        spacing: Theme.space1
                        Text {
                            text: modelData
                            color: chip.selected ? Theme.colorOnAccent : Theme.textPrimary
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSecondary
                        }
                        Text {
                            visible: chip.own
                            text: I18n.t("groups.home_server")
                            color: chip.selected ? Theme.colorOnAccent : Theme.textMuted
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontCaption
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        acceptedButtons: Qt.LeftButton | Qt.RightButton
                        onClicked: (mouse) => {
                            if (mouse.button === Qt.RightButton && chip.removable) view.directory.removeServer(modelData)
                            else view.directory.server = modelData
                        }
                    }
                }
            }
            IconButton {
                objectName: "addDirectoryServer"
                size: 32
                iconName: view.addingOpen ? "x" : "plus"
                label: I18n.t("groups.add_server")
                onClicked: {
                    view.addingOpen = !view.addingOpen
                    if (view.directory) view.directory.clearAddError()
                    if (view.addingOpen) serverInput.forceActiveFocus()
                }
            }
            IconButton {
                visible: view.directory && view.directory.isRemovable(view.directory.server)
                size: 32
                iconName: "trash-2"
                label: I18n.t("groups.remove_server")
                onClicked: view.directory.removeServer(view.directory.server)
            }
        }
        SearchField {
            id: serverInput
            visible: view.addingOpen
            Layout.fillWidth: true
            Layout.leftMargin: Theme.space4
            Layout.rightMargin: Theme.space4
            placeholderText: I18n.t("groups.server_placeholder")
            Accessible.name: I18n.t("groups.add_server")
            enabled: view.directory && !view.directory.adding
            onAccepted: {
                // An empty or already listed name just closes the input.
                if (view.directory.addServer(text) && view.directory.addError.length === 0) view.addingOpen = false
            }
            Connections {
                target: view.directory
                function onServerChanged() { if (view.addingOpen && !view.directory.adding) { view.addingOpen = false; serverInput.clear() } }
            }
        }
        Text {
            visible: view.directory && view.directory.addError.length > 0
            Layout.fillWidth: true
            Layout.leftMargin: Theme.space4
            Layout.rightMargin: Theme.space4
            text: view.directory ? view.directory.addError : ""
            wrapMode: Text.Wrap
            color: Theme.critical
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSecondary
        }
        SearchField {
            objectName: "directorySearch"
            Layout.fillWidth: true
            Layout.leftMargin: Theme.space4
            Layout.rightMargin: Theme.space4
            placeholderText: I18n.t("common.search")
            text: view.directory ? view.directory.searchText : ""
            onTextEdited: if (view.directory) view.directory.searchText = text
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            ListView {
                id: list
                objectName: "directoryList"
                anchors.fill: parent
                anchors.leftMargin: Theme.space2
                anchors.rightMargin: Theme.space2
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                keyNavigationEnabled: true
                activeFocusOnTab: true
                currentIndex: -1
                Accessible.role: Accessible.List
                Accessible.name: I18n.t("groups.public_groups_title")
                model: view.directory
                Keys.onReturnPressed: if (currentIndex >= 0) view.previewRequested(view.directory.get(currentIndex))
                delegate: PublicRoomRow {
                    width: ListView.view.width
                    roomId: model.roomId
                    roomName: model.name
                    alias: model.alias
                    avatarUrl: model.avatarUrl
                    memberCount: model.memberCount
                    role: model.role
                    current: index === list.currentIndex && list.activeFocus
                    onClicked: { list.currentIndex = index; view.previewRequested(view.directory.get(index)) }
                }
                footer: Item {
                    width: ListView.view ? ListView.view.width : 0
                    height: view.directory && view.directory.hasMore ? 52 : 0
                    Button {
                        anchors.centerIn: parent
                        visible: view.directory && view.directory.hasMore
                        kind: "secondary"
                        text: I18n.t("common.load_more")
                        busy: view.directory && view.directory.loadingMore
                        onClicked: view.directory.loadMore()
                    }
                }
            }
            Spinner {
                anchors.centerIn: parent
                visible: view.directory && view.directory.status === "loading"
                size: 32
            }
            EmptyState {
                anchors.centerIn: parent
                visible: view.directory && view.directory.status === "error"
                iconName: "circle-alert"
                title: view.directory ? view.directory.errorText : ""
            }
            EmptyState {
                anchors.centerIn: parent
                visible: view.directory && view.directory.status === "ready" && view.directory.count === 0
                iconName: "search"
                title: view.directory ? view.directory.emptyTitle : ""
                hint: view.directory ? view.directory.emptyHint : ""
            }
        }
    }
}
