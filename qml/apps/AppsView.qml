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

    AppsSection {
        id: section
        client: view.client
        // The runner closes when its app leaves the installed list (uninstalled anywhere).
        onInstalledChanged: {
            if (surface.status !== "" && !section.installed.some(a => a.id === surface.appId)) surface.close()
        }
    }
    WebAppsSection { id: webSection; client: view.client }
    // 0: RU Zav apps, 1: WebApps.
    property int mode: 0
    property bool showArchive: false
    AppSurface {
        id: surface
        client: view.client
        themeClasses: ThemeManager.classes
        onNavigateRequested: (path) => Router.navigate(path)
    }
    PermissionDialog { queue: surface.runtime.permissionRequests }
    ClientModalDialog { queue: surface.runtime.modals }
    CryptoConfirmDialog { queue: surface.crypto.confirmations }
    AppPermissionsPopup { id: permissionsPopup; runtime: surface.runtime }
    InstallConfirmDialog {
        id: installDialog
        onConfirmed: (appId) => section.install(appId)
    }

    function appName(appId) {
        for (const entry of section.installed) if (entry.id === appId) return entry.name
        for (const entry of section.catalogue) if (entry.id === appId) return entry.name
        return appId
    }
    function openApp(appId) {
        surface.open(appId, appName(appId))
        section.launched(appId)
        section.lookUpType(appId)
        section.loadStats(appId)
    }
    function askInstall(entry) {
        installDialog.entry = entry
        installDialog.groups = section.installPermissions(entry.id)
        installDialog.open()
    }
    // Back asks the app first: when it cancels "hvsys:back-request" it handled back itself.
    function back(page) {
        if (!page) return surface.close()
        const detail = JSON.stringify({ appId: surface.appId })
        page.runJavaScript("window.dispatchEvent(new CustomEvent('hvsys:back-request', { cancelable: true, detail: " + detail + " }))",
                           function (notCancelled) { if (notCancelled !== false) surface.close() })
    }
    function removeApp(appId) {
        surface.close()
        section.uninstall(appId)
        Router.navigate("/hvsys")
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
                                    onClicked: view.askInstall(row.modelData)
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
        AppErrorView {
            anchors.fill: parent
            visible: surface.status === "failed"
            appId: surface.appId
            appName: view.appName(surface.appId)
            version: section.installedVersion(surface.appId)
            error: surface.errorMessage
            onRetry: surface.retry()
            onRemove: view.removeApp(surface.appId)
        }
        AppCrashView {
            anchors.fill: parent
            visible: surface.status === "crashed"
            appId: surface.appId
            error: surface.errorMessage
            onTryAgain: surface.retry()
        }
        // The runner's header: back, the app's name with its provider and verified badges, its
        // version; provider apps add a status line.
        Rectangle {
            id: appHeader
            readonly property bool provider: surface.runtime.type === "provider" || (section.installed, section.installedType(surface.appId) === "provider")
            width: parent.width
            height: visible ? headerColumn.implicitHeight + 2 * Theme.space2 : 0
            visible: surface.status === "running"
            color: Theme.bgSurface
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: Theme.space2
                anchors.rightMargin: Theme.space2
                spacing: Theme.space2
                IconButton {
                    iconName: "arrow-left"
                    label: I18n.t("common.back")
                    onClicked: view.back(pageLoader.item)
                }
                Column {
                    id: headerColumn
                    Layout.fillWidth: true
                    spacing: 0
                    Row {
                        spacing: Theme.space2
                        Text {
                            text: view.appName(surface.appId)
                            color: Theme.textPrimary
                            font.pixelSize: Theme.fontTitle
                            font.weight: Font.DemiBold
                            Accessible.role: Accessible.Heading
                            Accessible.name: text
                        }
                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            visible: appHeader.provider
                            implicitWidth: providerText.implicitWidth + 2 * Theme.space2
                            implicitHeight: providerText.implicitHeight + 4
                            radius: height / 2
                            color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.15)
                            Text {
                                id: providerText
                                anchors.centerIn: parent
                                text: I18n.t("hvsys.provider_badge")
                                color: Theme.accent
                                font.pixelSize: Theme.fontCaption
                                font.weight: Font.DemiBold
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                            }
                        }
                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            implicitWidth: verifiedRow.implicitWidth + 2 * Theme.space2
                            implicitHeight: verifiedRow.implicitHeight + 4
                            radius: height / 2
                            color: Qt.rgba(0x22 / 255, 0xc5 / 255, 0x5e / 255, 0.15)
                            Row {
                                id: verifiedRow
                                anchors.centerIn: parent
                                spacing: 4
                                Icon { name: "shield-check"; size: 12; color: "#22c55e"; anchors.verticalCenter: parent.verticalCenter }
                                Text {
                                    text: I18n.t("hvsys.verified")
                                    color: "#22c55e"
                                    font.pixelSize: Theme.fontCaption
                                    font.weight: Font.DemiBold
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: view.appName(surface.appId) + ", " + text
                                }
                            }
                        }
                    }
                    Text {
                        text: "v" + (section.installedVersion(surface.appId) || "1.0.0")
                              + (section.statsAppId === surface.appId && section.statsInstalls >= 0
                                 ? " · " + I18n.t("appstore.installs", { count: section.statsInstalls }) : "")
                        color: Theme.textMuted
                        font.pixelSize: Theme.fontCaption
                    }
                    Text {
                        visible: appHeader.provider
                        text: I18n.t("hvsys.verified") + " · " + (surface.extensionActive ? I18n.t("hvsys.extensions_active") : I18n.t("hvsys.extensions_pending"))
                        color: Theme.textSecondary
                        font.pixelSize: Theme.fontCaption
                    }
                }
                IconButton {
                    iconName: "shield"
                    label: I18n.t("hvsys.app_permissions")
                    onClicked: permissionsPopup.open()
                }
                IconButton {
                    iconName: "x"
                    label: I18n.t("common.close")
                    onClicked: surface.close()
                }
            }
        }
        Loader {
            id: pageLoader
            anchors.fill: parent
            anchors.topMargin: appHeader.height
            // A new page per app: nothing of one app's page survives into another's.
            active: surface.pageUrl.toString().length > 0 && surface.status !== "failed" && surface.status !== "crashed"
            sourceComponent: Component {
                WebEngineView {
                    id: web
                    objectName: "appPage"
                    profile: surface.profile
                    webChannel: WebChannel { id: channel }
                    Accessible.name: view.appName(surface.appId)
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
