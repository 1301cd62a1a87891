// The Apps section: a sidebar (the user's apps, WebApps, the store's categories, the archive)
// and a main panel that shows, first match wins, a visible WebApp, the running app, the
// tab's placeholder or the store. Installed apps follow the account; a running app is served
// from our scheme only after its bundle verified; WebApps come through the gateway.
import QtQuick
import QtQuick.Layouts
import kit
import Halvion 1.0

Item {
    id: view
    property MatrixClient client
    // The running app fills the whole section (its full-screen view, when it has one).
    property bool fullScreen: false

    AppsSectionState { id: sectionState }
    AppsSection {
        id: section
        client: view.client
        // The runner closes when its app leaves the installed list (uninstalled anywhere).
        onInstalledChanged: {
            const id = sectionState.selectedAppId
            if (id !== "" && !section.installed.concat(section.archived).some(a => a.id === id)) sectionState.selectApp("")
        }
    }
    WebAppsSection { id: webSection; client: view.client }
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

    readonly property string mainPanel: { sectionState.activeTab; sectionState.selectedAppId; return sectionState.mainPanel(webSection.activeId !== "") }
    readonly property var placeholder: { sectionState.activeTab; return sectionState.placeholder() }

    function appName(appId) {
        for (const entry of section.installed.concat(section.archived)) if (entry.id === appId) return entry.name
        const known = section.entry(appId)
        return known.name || appId
    }
    // The section's state names the running app; the surface follows it, and each opening
    // counts once (last used, the launch report, the statistics shown).
    function followSelection() {
        const id = sectionState.selectedAppId
        if (id === "") {
            view.fullScreen = false
            if (surface.status !== "") surface.close()
            return
        }
        if (view.fullScreen || (surface.appId === id && surface.status !== "")) return
        surface.open(id, appName(id))
        section.launched(id)
        section.lookUpType(id)
        section.loadStats(id)
    }
    Connections {
        target: sectionState
        function onChanged() { view.followSelection() }
    }
    // Full screen is the same app in a container of its own: the runner's page closes meanwhile
    // and opens again when the container closes.
    onFullScreenChanged: {
        if (view.fullScreen) surface.close()
        else view.followSelection()
    }

    function askInstall(entry) {
        installDialog.entry = entry
        installDialog.groups = section.installPermissions(entry.id)
        installDialog.open()
    }
    function removeApp(appId) {
        sectionState.selectApp("")
        section.uninstall(appId)
    }
    // Changing the tab minimises a visible WebApp.
    function chooseTab(tab) {
        webSection.minimize()
        sectionState.setActiveTab(tab)
    }

    Rectangle { anchors.fill: parent; color: Theme.bgApp }

    AppsPanel {
        id: sidebar
        objectName: "appsPanel"
        visible: !view.fullScreen
        width: Math.min(340, Math.max(260, view.width * 0.3))
        height: parent.height
        sectionState: sectionState
        section: section
        webSection: webSection
        runningAppId: surface.status !== "" ? surface.appId : ""
        onTabChosen: (tab) => view.chooseTab(tab)
        onAppChosen: (appId) => { webSection.minimize(); sectionState.selectApp(appId) }
        onRemoveRequested: (appId) => view.removeApp(appId)
    }
    Rectangle {
        visible: sidebar.visible
        x: sidebar.width
        width: 1
        height: parent.height
        color: Theme.border
    }

    Item {
        id: main
        objectName: "appsMain"
        x: view.fullScreen ? 0 : sidebar.width + 1
        width: view.width - x
        height: view.height

        EmptyState {
            objectName: "appsPlaceholder"
            anchors.centerIn: parent
            visible: view.mainPanel === "placeholder"
            iconName: sectionState.activeTab === "webapps" ? "globe" : sectionState.activeTab === "archive" ? "archive" : "layout-grid"
            title: view.placeholder.title
            hint: view.placeholder.hint
        }
        AppStoreContent {
            anchors.fill: parent
            visible: view.mainPanel === "store"
            section: section
            webSection: webSection
            category: sectionState.selectedCategory
            onCategoryChosen: (category) => sectionState.selectCategory(category)
            onInstallRequested: (entry) => view.askInstall(entry)
            onRemoveRequested: (appId) => view.removeApp(appId)
            onOpenRequested: (appId) => sectionState.selectApp(appId)
        }
        HVSysAppRunner {
            anchors.fill: parent
            visible: view.mainPanel === "runner" && !view.fullScreen
            surface: surface
            section: section
            appName: view.appName(surface.appId)
            onCloseRequested: sectionState.closeApp()
            onRemoveRequested: (appId) => view.removeApp(appId)
            onFullScreenRequested: view.fullScreen = true
            onPermissionsRequested: permissionsPopup.open()
        }
        Loader {
            anchors.fill: parent
            active: view.mainPanel === "runner" && view.fullScreen
            sourceComponent: FullScreenAppContainer {
                client: view.client
                appId: sectionState.selectedAppId
                title: view.appName(sectionState.selectedAppId)
                showHeader: true
                onCloseRequested: view.fullScreen = false
            }
        }
        WebAppViewer {
            anchors.fill: parent
            visible: view.mainPanel === "webapp"
            section: webSection
        }
    }
}
