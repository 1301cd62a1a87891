// The WebApps open in this window: one page each, kept alive while minimised, the shown one
// under a header with minimise and close. A WebApp's page comes through the gateway in a
// profile of its own, with no bridge to the host and no scripts of ours.
import QtQuick
import QtQuick.Layouts
import QtWebEngine
import kit
import Halvion 1.0

Item {
    id: frames
    required property WebAppsSection section

    // The pages are kept by ID so that showing another WebApp never reloads one.
    ListModel { id: pages }
    function sync() {
        const open = frames.section.open
        for (let i = pages.count - 1; i >= 0; --i)
            if (!open.some(w => w.id === pages.get(i).webAppId)) pages.remove(i)
        for (const w of open) {
            let found = -1
            for (let i = 0; i < pages.count; ++i) if (pages.get(i).webAppId === w.id) found = i
            if (found < 0) pages.append({ webAppId: w.id, name: w.name, url: w.url, active: w.active })
            else pages.setProperty(found, "active", w.active)
        }
    }
    Connections {
        target: frames.section
        function onOpenChanged() { frames.sync() }
    }
    Component.onCompleted: sync()

    WebEngineProfile { id: sandbox; offTheRecord: true }

    EmptyState {
        anchors.centerIn: parent
        visible: frames.section.activeId === ""
        iconName: "globe"
        title: I18n.t("apps.placeholder_webapps_title")
        hint: I18n.t("apps.placeholder_webapps_hint")
    }
    // Every open WebApp, to come back to one that is minimised.
    Flow {
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.margins: Theme.space3
        visible: frames.section.activeId === "" && frames.section.open.length > 0
        spacing: Theme.space2
        Accessible.role: Accessible.List
        Accessible.name: I18n.t("webapps.open_webapps")
        Repeater {
            model: frames.section.open
            delegate: Button {
                required property var modelData
                kind: "secondary"
                text: modelData.name
                Accessible.name: I18n.t("webapps.show", { name: modelData.name })
                onClicked: frames.section.activate(modelData.id)
            }
        }
        Button {
            kind: "secondary"
            text: I18n.t("webapps.close_all")
            onClicked: frames.section.closeAll()
        }
    }
    Repeater {
        model: pages
        delegate: Item {
            id: page
            required property string webAppId
            required property string name
            required property string url
            required property bool active
            anchors.fill: parent
            visible: active
            Rectangle {
                id: header
                width: parent.width
                height: 48
                color: Theme.bgSurface
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: Theme.space4
                    anchors.rightMargin: Theme.space2
                    spacing: Theme.space2
                    Text {
                        text: page.name
                        color: Theme.textPrimary
                        font.pixelSize: Theme.fontTitle
                        font.weight: Font.DemiBold
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    Icon { name: "shield-check"; size: 16; color: Theme.accent }
                    Text {
                        text: I18n.t("webapps.privacy_protected")
                        color: Theme.textSecondary
                        font.pixelSize: Theme.fontSecondary
                        Accessible.role: Accessible.StaticText
                        Accessible.name: page.name + ", " + text
                    }
                    Item { Layout.fillWidth: true }
                    IconButton {
                        iconName: "minus"
                        label: I18n.t("webapps.minimize")
                        onClicked: frames.section.minimize()
                    }
                    IconButton {
                        iconName: "x"
                        label: I18n.t("common.close")
                        onClicked: frames.section.closeWebApp(page.webAppId)
                    }
                }
            }
            WebEngineView {
                anchors.fill: parent
                anchors.topMargin: header.height
                profile: sandbox
                url: page.url
                settings.javascriptCanOpenWindows: false
                // Unhandled window requests open nothing: the WebApp stays inside its frame.
                Accessible.name: page.name
            }
        }
    }
}
