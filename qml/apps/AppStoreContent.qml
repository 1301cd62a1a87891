// The store in the main panel: "Halvion Store" with an Apps and a WebApps tab. Apps: category
// chips, a search, and either the results, one category's apps, or the browse view (the
// recommended picks, then one section per category). WebApps: the community's WebApps behind
// the privacy notice. A card opens its detail view, which takes precedence over the rest.
import QtQuick
import QtQuick.Layouts
import kit
import Halvion 1.0

Item {
    id: store
    required property AppsSection section
    required property WebAppsSection webSection
    // The section's category; the store's own follows it and is reset whenever it changes.
    property string category
    signal categoryChosen(string category)
    signal installRequested(var entry)
    signal removeRequested(string appId)
    signal openRequested(string appId)

    objectName: "appStoreContent"
    property string localCategory: category
    property string detailAppId
    property string detailWebAppId
    // 0: apps, 1: WebApps.
    property int storeTab: 0
    onCategoryChanged: {
        localCategory = category
        detailAppId = ""
        detailWebAppId = ""
    }
    readonly property bool loading: section.loading || webSection.loading
    readonly property bool failed: section.error !== "" || webSection.error !== ""
    readonly property string query: searchField.text.trim()
    readonly property var found: { section.catalogue; return section.storeApps(store.query, store.localCategory) }
    readonly property var sections: { section.catalogue; section.categories; return section.browseSections() }
    readonly property var picks: { section.catalogue; section.recommended; return section.recommendedApps() }
    readonly property string categoryTitle: {
        for (const c of section.categories) if (c.id === store.localCategory) return c.name || c.id
        return store.localCategory
    }
    function chooseChip(id) {
        // Selecting the chosen chip again clears it.
        store.categoryChosen(id === store.localCategory ? "" : id)
    }
    function retry() {
        section.refresh()
        webSection.refresh()
    }

    Rectangle { anchors.fill: parent; color: Theme.bgApp }

    ColumnLayout {
        anchors.centerIn: parent
        visible: store.loading && store.detailAppId === "" && store.detailWebAppId === ""
        Spinner { Layout.alignment: Qt.AlignHCenter }
        Text {
            text: I18n.t("common.loading")
            color: Theme.textSecondary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
    ColumnLayout {
        anchors.centerIn: parent
        visible: !store.loading && store.failed && store.detailAppId === "" && store.detailWebAppId === ""
        spacing: Theme.space3
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: I18n.t("appstore.error_loading")
            color: Theme.critical
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
        Button {
            Layout.alignment: Qt.AlignHCenter
            kind: "secondary"
            text: I18n.t("common.retry")
            onClicked: store.retry()
        }
    }

    AppDetailView {
        anchors.fill: parent
        visible: store.detailAppId !== ""
        entry: { store.section.catalogue; return store.detailAppId !== "" ? store.section.entry(store.detailAppId) : ({}) }
        section: store.section
        onBack: store.detailAppId = ""
        onInstallRequested: (entry) => store.installRequested(entry)
        onOpenRequested: (appId) => store.openRequested(appId)
        onRemoveRequested: (appId) => { store.removeRequested(appId); store.detailAppId = "" }
    }
    WebAppDetailView {
        anchors.fill: parent
        visible: store.detailWebAppId !== ""
        entry: {
            for (const w of store.webSection.community) if (w.id === store.detailWebAppId) return w
            return ({})
        }
        onBack: store.detailWebAppId = ""
        onInstallRequested: (id) => store.webSection.install(id)
        onRemoveRequested: (id) => store.webSection.uninstall(id)
    }

    Flickable {
        id: page
        anchors.fill: parent
        visible: !store.loading && !store.failed && store.detailAppId === "" && store.detailWebAppId === ""
        contentHeight: content.implicitHeight + 2 * Theme.space6
        clip: true
        ColumnLayout {
            id: content
            x: Theme.space6
            y: Theme.space6
            width: page.width - 2 * Theme.space6
            spacing: Theme.space4

            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.space4
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        text: I18n.t("apps.hv_web_store")
                        color: Theme.textPrimary
                        font.pixelSize: Theme.fontPage
                        font.weight: Font.DemiBold
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    Text {
                        objectName: "storeCount"
                        text: store.storeTab === 0 ? I18n.t("appstore.apps_count", { count: store.section.catalogue.length })
                                                   : I18n.t("appstore.webapps_count", { count: store.webSection.community.length })
                        color: Theme.textSecondary
                        font.pixelSize: Theme.fontSecondary
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
                SearchField {
                    id: searchField
                    visible: store.storeTab === 0
                    Layout.preferredWidth: 260
                    placeholderText: I18n.t("appstore.search")
                    Accessible.name: I18n.t("appstore.search")
                }
            }
            SegmentedControl {
                objectName: "storeTabs"
                accessibleName: I18n.t("apps.hv_web_store")
                model: [I18n.t("appstore.tab_apps"),
                        store.webSection.community.length > 0
                        ? I18n.t("appstore.tab_webapps") + " " + store.webSection.community.length : I18n.t("appstore.tab_webapps")]
                currentIndex: store.storeTab
                onActivated: (i) => store.storeTab = i
            }

            // Apps: the category chips.
            Flow {
                Layout.fillWidth: true
                visible: store.storeTab === 0
                spacing: Theme.space2
                Accessible.role: Accessible.List
                Accessible.name: I18n.t("appstore.category_filter")
                Repeater {
                    model: store.section.categories
                    delegate: Rectangle {
                        id: chip
                        required property var modelData
                        readonly property bool selected: modelData.id === store.localCategory
                        implicitWidth: chipRow.implicitWidth + 2 * Theme.space3
                        implicitHeight: 32
                        radius: height / 2
                        color: selected ? Theme.accent : chipHover.hovered ? Theme.bgHover : Theme.bgSurface
                        border.width: selected ? 0 : 1
                        border.color: Theme.border
                        activeFocusOnTab: true
                        Accessible.role: Accessible.Button
                        Accessible.name: modelData.name
                        Accessible.checkable: true
                        Accessible.checked: selected
                        Accessible.onPressAction: store.chooseChip(chip.modelData.id)
                        Keys.onReturnPressed: store.chooseChip(chip.modelData.id)
                        Keys.onSpacePressed: store.chooseChip(chip.modelData.id)
                        Row {
                            id: chipRow
                            anchors.centerIn: parent
                            spacing: Theme.space1 + 2
                            Icon {
                                anchors.verticalCenter: parent.verticalCenter
                                name: chip.modelData.icon
                                size: 14
                                color: chip.selected ? Theme.colorOnAccent : Theme.textSecondary
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: chip.modelData.name
                                color: chip.selected ? Theme.colorOnAccent : Theme.textPrimary
                                font.pixelSize: Theme.fontSecondary
                            }
                        }
                        HoverHandler { id: chipHover }
                        TapHandler { onTapped: store.chooseChip(chip.modelData.id) }
                        FocusRing { target: chip; targetRadius: chip.radius }
                    }
                }
            }

            // Searching: the results.
            Text {
                visible: store.storeTab === 0 && store.query !== ""
                text: I18n.t("search.results_for", { count: store.found.length, query: store.query })
                color: Theme.textSecondary
                font.pixelSize: Theme.fontBody
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            // A category: its name, "Show all" and its apps.
            RowLayout {
                Layout.fillWidth: true
                visible: store.storeTab === 0 && store.query === "" && store.localCategory !== ""
                Text {
                    Layout.fillWidth: true
                    text: store.categoryTitle
                    color: Theme.textPrimary
                    font.pixelSize: Theme.fontSection
                    font.weight: Font.DemiBold
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                LinkButton {
                    text: I18n.t("appstore.show_all")
                    onClicked: store.categoryChosen("")
                }
            }
            AppCardGrid {
                Layout.fillWidth: true
                visible: store.storeTab === 0 && (store.query !== "" || store.localCategory !== "") && store.found.length > 0
                listName: store.query !== "" ? I18n.t("appstore.results") : store.categoryTitle
                apps: store.found
                onChosen: (appId) => store.detailAppId = appId
            }
            Text {
                visible: store.storeTab === 0 && (store.query !== "" || store.localCategory !== "") && store.found.length === 0
                text: I18n.t("appstore.no_apps")
                color: Theme.textSecondary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            // Browsing: the picks, then one section per category.
            ColumnLayout {
                Layout.fillWidth: true
                visible: store.storeTab === 0 && store.query === "" && store.localCategory === ""
                spacing: Theme.space4
                Text {
                    visible: store.picks.length > 0
                    text: I18n.t("appstore.recommended")
                    color: Theme.textPrimary
                    font.pixelSize: Theme.fontSection
                    font.weight: Font.DemiBold
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                AppCardGrid {
                    Layout.fillWidth: true
                    listName: I18n.t("appstore.recommended")
                    apps: store.picks
                    onChosen: (appId) => store.detailAppId = appId
                }
                Repeater {
                    model: store.sections
                    delegate: ColumnLayout {
                        id: browseSection
                        required property var modelData
                        Layout.fillWidth: true
                        spacing: Theme.space3
                        RowLayout {
                            Layout.fillWidth: true
                            Text {
                                Layout.fillWidth: true
                                text: browseSection.modelData.title
                                color: Theme.textPrimary
                                font.pixelSize: Theme.fontTitle
                                font.weight: Font.DemiBold
                                Accessible.role: Accessible.Heading
                                Accessible.name: text
                            }
                            LinkButton {
                                visible: browseSection.modelData.seeAll
                                text: I18n.t("apps.see_all")
                                Accessible.name: I18n.t("apps.see_all") + " " + browseSection.modelData.title
                                onClicked: store.categoryChosen(browseSection.modelData.category)
                            }
                        }
                        AppCardGrid {
                            Layout.fillWidth: true
                            listName: browseSection.modelData.title
                            apps: browseSection.modelData.apps
                            onChosen: (appId) => store.detailAppId = appId
                        }
                    }
                }
            }

            // WebApps.
            ColumnLayout {
                Layout.fillWidth: true
                visible: store.storeTab === 1 && store.webSection.community.length === 0
                spacing: Theme.space2
                Text {
                    text: I18n.t("webapps.no_webapps")
                    color: Theme.textPrimary
                    font.pixelSize: Theme.fontTitle
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Text {
                    Layout.fillWidth: true
                    text: I18n.t("webapps.create_webapp")
                    color: Theme.textSecondary
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            PrivacyNotice {
                Layout.fillWidth: true
                visible: store.storeTab === 1 && store.webSection.community.length > 0
                text: I18n.t("webapps.privacy_banner")
            }
            Flow {
                id: webGrid
                Layout.fillWidth: true
                visible: store.storeTab === 1 && store.webSection.community.length > 0
                spacing: Theme.space2
                Accessible.role: Accessible.List
                Accessible.name: I18n.t("appstore.tab_webapps")
                Repeater {
                    model: store.webSection.community
                    delegate: Rectangle {
                        id: webCard
                        required property var modelData
                        width: 200
                        height: 56
                        radius: Theme.radiusCard
                        color: webHover.hovered ? Theme.bgHover : Theme.bgSurface
                        border.width: 1
                        border.color: Theme.border
                        activeFocusOnTab: true
                        Accessible.role: Accessible.ListItem
                        Accessible.name: modelData.name + ", " + modelData.owner + (modelData.installed ? ", " + I18n.t("appstore.installed") : "")
                        Accessible.onPressAction: store.detailWebAppId = webCard.modelData.id
                        Keys.onReturnPressed: store.detailWebAppId = webCard.modelData.id
                        RowLayout {
                            anchors.fill: parent
                            anchors.margins: Theme.space2
                            spacing: Theme.space2
                            Rectangle {
                                Layout.preferredWidth: 36
                                Layout.preferredHeight: 36
                                radius: Theme.radiusCard
                                color: Theme.bgHover
                                Image { id: webIcon; anchors.fill: parent; source: webCard.modelData.icon; visible: status === Image.Ready }
                                Icon { anchors.centerIn: parent; visible: !webIcon.visible; name: "globe"; size: 18 }
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 0
                                Text { Layout.fillWidth: true; text: webCard.modelData.name; elide: Text.ElideRight; color: Theme.textPrimary; font.pixelSize: Theme.fontSecondary; font.weight: Font.DemiBold }
                                Text { Layout.fillWidth: true; text: webCard.modelData.owner; elide: Text.ElideRight; color: Theme.textMuted; font.pixelSize: Theme.fontCaption }
                            }
                            Icon { visible: webCard.modelData.installed; name: "check"; size: 14; color: Theme.success }
                        }
                        HoverHandler { id: webHover }
                        TapHandler { onTapped: store.detailWebAppId = webCard.modelData.id }
                        FocusRing { target: webCard; targetRadius: Theme.radiusCard }
                    }
                }
            }
        }
    }
}
