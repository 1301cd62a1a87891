// The WebApps open in this window: one page each, kept alive while minimised, only the active
// one visible under its header (name, the site's host, minimise, close). Closing destroys the
// page; opening again starts a fresh one. A WebApp's page comes through the gateway in a
// profile of its own, off the record, with no bridge to the host and no scripts of ours.
import QtQuick
import QtQuick.Layouts
import QtWebEngine
import kit
import Halvion 1.0

Item {
    id: viewer
    required property WebAppsSection section

    // The pages are kept by ID so that showing another WebApp never reloads one.
    ListModel { id: pages }
    function sync() {
        const open = viewer.section.open
        for (let i = pages.count - 1; i >= 0; --i)
            if (!open.some(w => w.id === pages.get(i).webAppId)) pages.remove(i)
        for (const w of open) {
            let found = -1
            for (let i = 0; i < pages.count; ++i) if (pages.get(i).webAppId === w.id) found = i
            if (found < 0) pages.append({ webAppId: w.id, name: w.name, url: w.url, host: w.host, active: w.active })
            else pages.setProperty(found, "active", w.active)
        }
    }
    Connections {
        target: viewer.section
        function onOpenChanged() { viewer.sync() }
    }
    Component.onCompleted: sync()

    WebEngineProfile { id: sandbox; offTheRecord: true }

    Repeater {
        model: pages
        delegate: Item {
            id: page
            required property string webAppId
            required property string name
            required property string url
            required property string host
            required property bool active
            // "loading", "loaded" or "failed".
            property string state: "loading"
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
                        text: page.name || I18n.t("webapps.untitled")
                        color: Theme.textPrimary
                        font.pixelSize: Theme.fontTitle
                        font.weight: Font.DemiBold
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    Row {
                        spacing: 4
                        Text {
                            objectName: "webAppHost"
                            anchors.verticalCenter: parent.verticalCenter
                            text: page.host
                            color: Theme.textSecondary
                            font.pixelSize: Theme.fontSecondary
                            Accessible.role: Accessible.StaticText
                            Accessible.name: (page.name || I18n.t("webapps.untitled")) + ", " + text
                        }
                        Icon { anchors.verticalCenter: parent.verticalCenter; name: "external-link"; size: 12 }
                    }
                    Item { Layout.fillWidth: true }
                    IconButton {
                        iconName: "minus"
                        label: I18n.t("webapps.minimize")
                        onClicked: viewer.section.minimize()
                    }
                    IconButton {
                        iconName: "x"
                        label: I18n.t("common.close")
                        onClicked: viewer.section.closeWebApp(page.webAppId)
                    }
                }
                Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.border }
            }
            WebEngineView {
                id: frame
                anchors.fill: parent
                anchors.topMargin: header.height
                visible: page.url !== ""
                profile: sandbox
                url: page.url
                settings.javascriptCanOpenWindows: false
                // Unhandled window requests open nothing: the WebApp stays inside its frame.
                Accessible.name: page.name
                onLoadingChanged: (info) => {
                    if (info.status === WebEngineView.LoadSucceededStatus) page.state = "loaded"
                    else if (info.status === WebEngineView.LoadFailedStatus) page.state = "failed"
                }
            }
            Rectangle {
                anchors.fill: frame
                visible: page.url === "" || page.state !== "loaded"
                color: Theme.bgApp
                ColumnLayout {
                    anchors.centerIn: parent
                    spacing: Theme.space2
                    Spinner { Layout.alignment: Qt.AlignHCenter; visible: page.url !== "" && page.state === "loading" }
                    Icon { Layout.alignment: Qt.AlignHCenter; visible: page.url === "" || page.state === "failed"; name: "circle-alert"; size: 32; color: Theme.critical }
                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        text: page.url === "" ? I18n.t("webapps.url_unavailable")
                            : page.state === "failed" ? I18n.t("webapps.load_error") : I18n.t("webapps.loading")
                        color: Theme.textPrimary
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        visible: page.url === "" || page.state === "failed"
                        text: I18n.t("webapps.error_hint")
                        color: Theme.textSecondary
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }
        }
    }
}
