// The Apps section's sidebar: the active tab's header (round icon, title, subtitle), the tab
// bar ("Web" while a WebApp is installed, "Archive" while an app is archived; icons only when
// narrow) and the tab's content: installed apps, WebApps, the store's categories or the archive.
import QtQuick
import QtQuick.Layouts
import kit
import Halvion 1.0

Rectangle {
    id: panel
    required property AppsSectionState sectionState
    required property AppsSection section
    required property WebAppsSection webSection
    property string runningAppId
    signal tabChosen(string tab)
    signal appChosen(string appId)
    signal removeRequested(string appId)

    color: Theme.bgSurface
    Accessible.role: Accessible.Pane
    Accessible.name: I18n.t("apps.section")

    readonly property int installedCount: section.installed.length + section.archived.length
    readonly property var tabIds: sectionState.tabs(webSection.installed.length, section.archived.length)
    readonly property var header: {
        sectionState.activeTab
        return sectionState.header(installedCount, webSection.installed.length, section.archived.length)
    }
    function tabLabel(tab) {
        switch (tab) {
        case "webapps": return { text: I18n.t("apps.webapps"), icon: "globe" }
        case "store": return { text: I18n.t("apps.store"), icon: "layout-grid" }
        case "archive": return { text: I18n.t("apps.archive"), icon: "archive" }
        default: return { text: I18n.t("apps.my_apps"), icon: "puzzle" }
        }
    }
    // A tab that disappears (the last archived app restored) hands over to "My".
    onTabIdsChanged: if (tabIds.indexOf(sectionState.activeTab) < 0) panel.tabChosen("myapps")

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Theme.space4
        spacing: Theme.space3

        RowLayout {
            spacing: Theme.space3
            Rectangle {
                Layout.preferredWidth: 40
                Layout.preferredHeight: 40
                radius: 20
                color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.15)
                Icon { anchors.centerIn: parent; name: panel.header.icon; size: 20; color: Theme.accent }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                Text {
                    objectName: "appsPanelTitle"
                    text: panel.header.title
                    color: Theme.textPrimary
                    font.pixelSize: Theme.fontSection
                    font.weight: Font.DemiBold
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    objectName: "appsPanelSubtitle"
                    text: panel.header.subtitle
                    color: Theme.textSecondary
                    font.pixelSize: Theme.fontSecondary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
        SegmentedControl {
            id: tabBar
            objectName: "appsTabs"
            Layout.fillWidth: true
            accessibleName: I18n.t("apps.section")
            model: panel.tabIds.map(t => panel.tabLabel(t))
            iconOnly: panel.sectionState.labelsCollapsed(tabBar.width, panel.tabIds.length)
            // The choice follows the section's state, also when a tab appears or goes.
            currentIndex: Math.max(0, panel.tabIds.indexOf(panel.sectionState.activeTab))
            onActivated: (i) => {
                panel.tabChosen(panel.tabIds[i])
                currentIndex = Qt.binding(() => Math.max(0, panel.tabIds.indexOf(panel.sectionState.activeTab)))
            }
        }
        MyAppsPanel {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: panel.sectionState.activeTab === "myapps" || panel.sectionState.activeTab === "archive"
            archiveMode: panel.sectionState.activeTab === "archive"
            section: panel.section
            runningAppId: panel.runningAppId
            onAppChosen: (appId) => panel.appChosen(appId)
            onRemoveRequested: (appId) => panel.removeRequested(appId)
        }
        MyWebAppsPanel {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: panel.sectionState.activeTab === "webapps"
            section: panel.webSection
        }
        AppStoreMenu {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: panel.sectionState.activeTab === "store"
            section: panel.section
            selectedCategory: panel.sectionState.selectedCategory
            onCategoryChosen: (category) => panel.sectionState.selectCategory(category)
        }
    }
}
