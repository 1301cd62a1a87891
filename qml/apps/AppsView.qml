// A small Apps view: the catalogue with install, update and remove, the user's installed apps
// (kept in account data, so they follow the account) with pinning and an archive, and one
// running app in its own web page, served from our scheme only after its bundle verified; a
// second tab lists the community WebApps and shows the open ones through the gateway.
import QtQuick
import QtQuick.Layouts
import QtWebEngine
import QtWebChannel
import kit
import Halvion 1.0

Item {
    id: view
    property MatrixClient client

    AppsSection { id: section; client: view.client }
    WebAppsSection { id: webSection; client: view.client }
    AppSurface { id: surface }
    // 0: RU Zav apps, 1: WebApps.
    property int mode: 0
    property bool showArchive: false

    // The runtime's error kinds, sorted by the words of the failure message.
    function errorTitle(message) {
        if (message.indexOf("404") >= 0 || message.indexOf("Not Found") >= 0) return I18n.t("hvsys.app_unavailable")
        if (message.indexOf("Security") >= 0 || message.indexOf("signature") >= 0) return I18n.t("hvsys.security_error")
        return I18n.t("hvsys.failed_to_load")
    }
    function appName(appId) {
        for (const entry of section.catalogue) if (entry.id === appId) return entry.name
        return appId
    }
    function openApp(appId) {
        surface.open(appId)
        section.launched(appId)
        section.loadStats(appId)
    }
    readonly property var categoryTabs: [I18n.t("appstore.all")].concat(section.categories.map(c => c.name + " (" + c.count + ")"))

    Rectangle { anchors.fill: parent; color: Theme.bgApp }

    Rectangle {
        id: listPane
        width: Math.min(380, view.width / 2)
        height: parent.height
        color: Theme.bgSurface
        Accessible.role: Accessible.Pane
        Accessible.name: I18n.t("apps.store_title")

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: Theme.space4
            spacing: Theme.space3

            Text {
                text: I18n.t("apps.store_title")
                color: Theme.textPrimary
                font.pixelSize: Theme.fontSection
                font.weight: Font.DemiBold
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            SegmentedControl {
                Layout.fillWidth: true
                accessibleName: I18n.t("apps.store_title")
                model: [I18n.t("appstore.tab_apps"), I18n.t("appstore.tab_webapps")]
                currentIndex: view.mode
                onActivated: (i) => view.mode = i
            }
            WebAppsList {
                visible: view.mode === 1
                Layout.fillWidth: true
                Layout.fillHeight: true
                section: webSection
            }
            SearchField {
                id: searchField
                visible: view.mode === 0
                Layout.fillWidth: true
                placeholderText: I18n.t("appstore.search")
                onTextEdited: section.search(text)
            }
            SegmentedControl {
                Layout.fillWidth: true
                visible: view.mode === 0 && section.categories.length > 1
                accessibleName: I18n.t("appstore.tab_apps")
                model: view.categoryTabs
                onActivated: (i) => section.category = i === 0 ? "" : section.categories[i - 1].id
            }
            // The user's installed apps, pinned ones first: they follow the account.
            Text {
                visible: view.mode === 0 && section.installed.length > 0
                text: I18n.t("apps.my_apps_title")
                color: Theme.textSecondary
                font.pixelSize: Theme.fontSecondary
                font.weight: Font.DemiBold
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Flow {
                Layout.fillWidth: true
                visible: view.mode === 0 && section.installed.length > 0
                spacing: Theme.space2
                Accessible.role: Accessible.List
                Accessible.name: I18n.t("apps.my_apps_title")
                Repeater {
                    model: section.installed
                    delegate: Row {
                        id: mine
                        required property var modelData
                        required property int index
                        spacing: 2
                        Button {
                            kind: "secondary"
                            text: mine.modelData.name
                            Accessible.name: mine.modelData.name
                            onClicked: view.openApp(mine.modelData.id)
                        }
                        IconButton {
                            iconName: "pin"
                            tone: mine.modelData.pinned ? "accent" : "default"
                            label: (mine.modelData.pinned ? I18n.t("myapps.unpin") : I18n.t("myapps.pin")) + " " + mine.modelData.name
                            onClicked: section.setPinned(mine.modelData.id, !mine.modelData.pinned)
                        }
                        IconButton {
                            visible: mine.modelData.pinned && mine.index > 0
                            iconName: "chevron-left"
                            label: I18n.t("myapps.move_earlier", { name: mine.modelData.name })
                            onClicked: section.movePinned(mine.modelData.id, -1)
                        }
                        IconButton {
                            iconName: "archive"
                            label: I18n.t("myapps.archive") + " " + mine.modelData.name
                            onClicked: {
                                if (surface.appId === mine.modelData.id) surface.close()
                                section.setArchived(mine.modelData.id, true)
                            }
                        }
                    }
                }
            }
            // The archive: apps kept installed but out of the way.
            LinkButton {
                visible: view.mode === 0 && section.archived.length > 0
                text: view.showArchive ? I18n.t("myapps.hide_archive")
                                       : I18n.t("myapps.archived_hint", { count: section.archived.length })
                onClicked: view.showArchive = !view.showArchive
            }
            Flow {
                Layout.fillWidth: true
                visible: view.mode === 0 && view.showArchive && section.archived.length > 0
                spacing: Theme.space2
                Accessible.role: Accessible.List
                Accessible.name: I18n.t("apps.archive_title")
                Repeater {
                    model: section.archived
                    delegate: Button {
                        required property var modelData
                        kind: "secondary"
                        text: I18n.t("myapps.unarchive") + " " + modelData.name
                        onClicked: section.setArchived(modelData.id, false)
                    }
                }
            }
            // The catalogue's picks, while no search or category narrows the list.
            Text {
                visible: view.mode === 0 && section.recommended.length > 0 && searchField.text === "" && section.category === ""
                text: I18n.t("appstore.recommended")
                color: Theme.textSecondary
                font.pixelSize: Theme.fontSecondary
                font.weight: Font.DemiBold
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Flow {
                Layout.fillWidth: true
                visible: view.mode === 0 && section.recommended.length > 0 && searchField.text === "" && section.category === ""
                spacing: Theme.space2
                Accessible.role: Accessible.List
                Accessible.name: I18n.t("appstore.recommended")
                Repeater {
                    model: section.recommended
                    delegate: Button {
                        required property var modelData
                        kind: "secondary"
                        text: modelData.name
                        Accessible.name: modelData.name
                        // Narrows the catalogue to the pick, where it can be installed.
                        onClicked: {
                            searchField.text = modelData.name
                            section.search(modelData.name)
                        }
                    }
                }
            }
            Text {
                Layout.fillWidth: true
                visible: view.mode === 0 && section.error.length > 0
                text: I18n.t("appstore.error_loading")
                color: Theme.critical
                wrapMode: Text.Wrap
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }
            Button {
                visible: view.mode === 0 && section.error.length > 0
                text: I18n.t("common.retry")
                kind: "secondary"
                onClicked: section.refresh()
            }
            Spinner { visible: view.mode === 0 && section.loading; Layout.alignment: Qt.AlignHCenter }
            Text {
                visible: view.mode === 0 && !section.loading && !section.error && section.catalogue.length === 0
                text: I18n.t("appstore.no_apps")
                color: Theme.textSecondary
            }
            ListView {
                id: catalogueList
                objectName: "appCatalogue"
                visible: view.mode === 0
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                spacing: Theme.space2
                model: section.catalogue
                Accessible.role: Accessible.List
                Accessible.name: I18n.t("appstore.tab_apps")
                delegate: Rectangle {
                    id: row
                    required property var modelData
                    width: catalogueList.width
                    height: rowLayout.implicitHeight + 2 * Theme.space3
                    radius: Theme.radiusCard
                    color: surface.appId === modelData.id && surface.status !== "" ? Theme.bgSelected : Theme.bgApp
                    Accessible.role: Accessible.ListItem
                    Accessible.name: modelData.name + ", " + modelData.category + ", " + modelData.description

                    RowLayout {
                        id: rowLayout
                        anchors.fill: parent
                        anchors.margins: Theme.space3
                        spacing: Theme.space3
                        Image {
                            Layout.preferredWidth: 40
                            Layout.preferredHeight: 40
                            Layout.alignment: Qt.AlignTop
                            source: row.modelData.icon
                            sourceSize: Qt.size(40, 40)
                            Accessible.ignored: true
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Text {
                                text: row.modelData.name
                                color: Theme.textPrimary
                                font.pixelSize: Theme.fontTitle
                                font.weight: Font.DemiBold
                            }
                            Text {
                                Layout.fillWidth: true
                                text: row.modelData.description
                                color: Theme.textSecondary
                                font.pixelSize: Theme.fontSecondary
                                wrapMode: Text.Wrap
                            }
                            Text {
                                text: row.modelData.author + " · " + row.modelData.category + " · " + row.modelData.version
                                color: Theme.textMuted
                                font.pixelSize: Theme.fontCaption
                            }
                            RowLayout {
                                spacing: Theme.space2
                                Button {
                                    visible: !row.modelData.installed
                                    text: I18n.t("appstore.install")
                                    Accessible.name: I18n.t("appstore.install") + " " + row.modelData.name
                                    onClicked: section.install(row.modelData.id)
                                }
                                Button {
                                    visible: row.modelData.updatable
                                    kind: "secondary"
                                    text: I18n.t("myapps.update")
                                    Accessible.name: I18n.t("myapps.update") + " " + row.modelData.name
                                    onClicked: section.update(row.modelData.id)
                                }
                                Button {
                                    visible: row.modelData.installed
                                    text: I18n.t("appstore.open")
                                    Accessible.name: I18n.t("appstore.open") + " " + row.modelData.name
                                    onClicked: view.openApp(row.modelData.id)
                                }
                                Button {
                                    visible: row.modelData.installed
                                    kind: "secondary"
                                    text: I18n.t("myapps.uninstall")
                                    Accessible.name: I18n.t("myapps.uninstall") + " " + row.modelData.name
                                    onClicked: {
                                        if (surface.appId === row.modelData.id) surface.close()
                                        section.uninstall(row.modelData.id)
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    WebAppFrames {
        x: listPane.width
        width: view.width - listPane.width
        height: view.height
        visible: view.mode === 1
        section: webSection
    }

    Item {
        id: appPane
        x: listPane.width
        width: view.width - listPane.width
        height: view.height
        visible: view.mode === 0

        EmptyState {
            anchors.centerIn: parent
            visible: surface.status === ""
            iconName: "layout-grid"
            title: I18n.t("apps.placeholder_apps_title")
            hint: I18n.t("apps.placeholder_apps_hint")
        }
        ColumnLayout {
            anchors.centerIn: parent
            visible: surface.status === "loading" && !surface.pageUrl.toString()
            Spinner { Layout.alignment: Qt.AlignHCenter }
            Text {
                text: I18n.t("hvsys.verifying_and_loading")
                color: Theme.textSecondary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
        EmptyState {
            objectName: "appError"
            anchors.centerIn: parent
            width: Math.min(parent.width - 2 * Theme.space6, 480)
            visible: surface.status === "failed"
            iconName: "shield"
            title: view.errorTitle(surface.errorMessage)
            hint: surface.errorMessage
        }
        // The running app's name, its verification and a way to close it; shown once its own
        // view reported that it rendered.
        Rectangle {
            id: appHeader
            width: parent.width
            height: visible ? 48 : 0
            visible: surface.status === "running"
            color: Theme.bgSurface
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: Theme.space4
                anchors.rightMargin: Theme.space2
                spacing: Theme.space2
                Text {
                    text: view.appName(surface.appId)
                    color: Theme.textPrimary
                    font.pixelSize: Theme.fontTitle
                    font.weight: Font.DemiBold
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Icon { name: "shield-check"; size: 16; color: Theme.accent }
                Text {
                    text: I18n.t("hvsys.verified")
                    color: Theme.textSecondary
                    font.pixelSize: Theme.fontSecondary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: view.appName(surface.appId) + ", " + text
                }
                Text {
                    visible: section.statsAppId === surface.appId && section.statsInstalls >= 0
                    text: "· " + I18n.t("appstore.installs", { count: section.statsInstalls })
                    color: Theme.textMuted
                    font.pixelSize: Theme.fontSecondary
                }
                Item { Layout.fillWidth: true }
                IconButton {
                    iconName: "x"
                    label: I18n.t("common.close")
                    onClicked: surface.close()
                }
            }
        }
        Loader {
            anchors.fill: parent
            anchors.topMargin: appHeader.height
            // A new page per app: nothing of one app's page survives into another's.
            active: surface.pageUrl.toString().length > 0 && surface.status !== "failed"
            sourceComponent: Component {
                WebEngineView {
                    id: web
                    objectName: "appPage"
                    profile: surface.profile
                    webChannel: WebChannel { id: channel }
                    Accessible.name: surface.appId
                    Component.onCompleted: {
                        channel.registerObject("hvHost", surface.bridge)
                        const script = WebEngine.script()
                        script.name = "hv-host"
                        script.sourceCode = surface.injectedScript
                        script.injectionPoint = WebEngineScript.DocumentCreation
                        script.worldId = WebEngineScript.MainWorld
                        script.runOnSubframes = false
                        web.userScripts.insert(script)
                        web.url = surface.pageUrl
                    }
                    onNavigationRequested: (request) => {
                        const linkClicked = request.navigationType === WebEngineNavigationRequest.LinkClickedNavigation
                        if (!surface.acceptNavigation(request.url, linkClicked, request.isMainFrame)) request.reject()
                    }
                    onNewWindowRequested: (request) => surface.openExternal(request.requestedUrl)
                }
            }
        }
    }
}
