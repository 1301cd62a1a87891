// One catalogue entry: its card, description, version, category, requested permissions and
// usage figures; "Install" (through the install dialog) or, once installed, "Open" and "Remove".
import QtQuick
import QtQuick.Layouts
import kit
import Halvion 1.0

Flickable {
    id: detail
    property var entry: ({})
    required property AppsSection section
    signal back()
    signal installRequested(var entry)
    signal openRequested(string appId)
    signal removeRequested(string appId)

    objectName: "appDetailView"
    contentHeight: column.implicitHeight + 2 * Theme.space6
    clip: true
    readonly property string appId: entry.id || ""
    readonly property bool installed: entry.installed === true
    readonly property bool hasStats: section.statsAppId === appId
    // From Remove until the entry shows its new state (the store's write is local first).
    property bool busy: false
    onInstalledChanged: busy = false
    // The figures of the shown app.
    onAppIdChanged: if (appId !== "") section.loadStats(appId)

    ColumnLayout {
        id: column
        x: Theme.space6
        y: Theme.space6
        width: Math.min(640, detail.width - 2 * Theme.space6)
        spacing: Theme.space4

        DetailHeader {
            icon: detail.entry.icon || ""
            name: detail.entry.name || ""
            byline: detail.entry.author || ""
            onBack: detail.back()
        }
        RowLayout {
            spacing: Theme.space2
            Spinner { visible: detail.busy; Layout.preferredWidth: 20; Layout.preferredHeight: 20 }
            Button {
                objectName: "detailInstall"
                visible: !detail.installed && !detail.busy
                text: I18n.t("appstore.install")
                Accessible.name: I18n.t("appstore.install") + " " + (detail.entry.name || "")
                onClicked: detail.installRequested(detail.entry)
            }
            Button {
                objectName: "detailOpen"
                visible: detail.installed && !detail.busy
                text: I18n.t("appstore.open")
                Accessible.name: I18n.t("appstore.open") + " " + (detail.entry.name || "")
                onClicked: detail.openRequested(detail.appId)
            }
            Button {
                objectName: "detailRemove"
                visible: detail.installed && !detail.busy
                kind: "danger"
                text: I18n.t("common.remove")
                Accessible.name: I18n.t("common.remove") + " " + (detail.entry.name || "")
                onClicked: { detail.busy = true; detail.removeRequested(detail.appId) }
            }
        }
        Text {
            Layout.fillWidth: true
            visible: (detail.entry.description || "") !== ""
            text: detail.entry.description || ""
            wrapMode: Text.Wrap
            color: Theme.textPrimary
            font.pixelSize: Theme.fontBody
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        GridLayout {
            columns: 2
            columnSpacing: Theme.space6
            rowSpacing: Theme.space2
            Text { text: I18n.t("appstore.version"); color: Theme.textSecondary; font.pixelSize: Theme.fontSecondary }
            Text {
                text: detail.entry.version || ""
                color: Theme.textPrimary
                Accessible.role: Accessible.StaticText
                Accessible.name: I18n.t("appstore.version") + ": " + text
            }
            Text { text: I18n.t("appstore.category"); color: Theme.textSecondary; font.pixelSize: Theme.fontSecondary }
            Text {
                text: detail.entry.category || ""
                color: Theme.textPrimary
                Accessible.role: Accessible.StaticText
                Accessible.name: I18n.t("appstore.category") + ": " + text
            }
            Text {
                visible: detail.hasStats && detail.section.statsInstalls >= 0
                text: I18n.t("appstore.usage")
                color: Theme.textSecondary
                font.pixelSize: Theme.fontSecondary
            }
            Text {
                objectName: "detailUsage"
                visible: detail.hasStats && detail.section.statsInstalls >= 0
                text: I18n.t("appstore.installs", { count: detail.section.statsInstalls }) + " · "
                      + I18n.t("appstore.launches", { count: detail.section.statsLaunches })
                color: Theme.textPrimary
                Accessible.role: Accessible.StaticText
                Accessible.name: I18n.t("appstore.usage") + ": " + text
            }
            Text {
                visible: detail.installed && detail.entry.lastUsedAt !== undefined && detail.entry.lastUsedAt !== null
                text: I18n.t("appstore.last_used")
                color: Theme.textSecondary
                font.pixelSize: Theme.fontSecondary
            }
            Text {
                objectName: "detailLastUsed"
                visible: detail.installed && detail.entry.lastUsedAt !== undefined && detail.entry.lastUsedAt !== null
                text: visible ? new Date(detail.entry.lastUsedAt).toLocaleString(Qt.locale(), Locale.ShortFormat) : ""
                color: Theme.textPrimary
                Accessible.role: Accessible.StaticText
                Accessible.name: I18n.t("appstore.last_used") + ": " + text
            }
        }
        Text {
            visible: (detail.entry.permissions || []).length > 0
            text: I18n.t("appstore.permissions")
            color: Theme.textPrimary
            font.pixelSize: Theme.fontTitle
            font.weight: Font.DemiBold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Flow {
            Layout.fillWidth: true
            visible: (detail.entry.permissions || []).length > 0
            spacing: Theme.space2
            Accessible.role: Accessible.List
            Accessible.name: I18n.t("appstore.permissions")
            Repeater {
                model: detail.entry.permissions || []
                delegate: Rectangle {
                    required property string modelData
                    implicitWidth: permText.implicitWidth + 2 * Theme.space3
                    implicitHeight: 26
                    radius: 13
                    color: Theme.bgHover
                    Accessible.role: Accessible.ListItem
                    Accessible.name: modelData
                    Text {
                        id: permText
                        anchors.centerIn: parent
                        text: parent.modelData
                        color: Theme.textPrimary
                        font.family: Theme.monoFamily
                        font.pixelSize: Theme.fontCaption
                    }
                }
            }
        }
    }
}
