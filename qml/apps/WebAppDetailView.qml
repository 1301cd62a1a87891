// One community WebApp: its card, description, website and type, the privacy notice, and
// "Install" or, once installed, "Remove".
import QtQuick
import QtQuick.Layouts
import kit
import Halvion 1.0

Flickable {
    id: detail
    property var entry: ({})
    signal back()
    signal installRequested(string webAppId)
    signal removeRequested(string webAppId)

    objectName: "webAppDetailView"
    contentHeight: column.implicitHeight + 2 * Theme.space6
    clip: true
    readonly property bool installed: entry.installed === true
    property bool busy: false
    onInstalledChanged: busy = false

    ColumnLayout {
        id: column
        x: Theme.space6
        y: Theme.space6
        width: Math.min(640, detail.width - 2 * Theme.space6)
        spacing: Theme.space4

        DetailHeader {
            icon: detail.entry.icon || ""
            name: detail.entry.name || ""
            byline: detail.entry.owner || ""
            onBack: detail.back()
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
            Text { text: I18n.t("webapps.website"); color: Theme.textSecondary; font.pixelSize: Theme.fontSecondary }
            Text {
                text: detail.entry.host || ""
                color: Theme.textPrimary
                Accessible.role: Accessible.StaticText
                Accessible.name: I18n.t("webapps.website") + ": " + text
            }
            Text { text: I18n.t("webapps.type"); color: Theme.textSecondary; font.pixelSize: Theme.fontSecondary }
            Text {
                text: I18n.t("webapps.webapp")
                color: Theme.textPrimary
                Accessible.role: Accessible.StaticText
                Accessible.name: I18n.t("webapps.type") + ": " + text
            }
        }
        PrivacyNotice {
            Layout.fillWidth: true
            text: I18n.t("webapps.privacy_notice")
        }
        RowLayout {
            spacing: Theme.space2
            Spinner { visible: detail.busy; Layout.preferredWidth: 20; Layout.preferredHeight: 20 }
            Button {
                visible: !detail.installed && !detail.busy
                text: I18n.t("appstore.install")
                Accessible.name: I18n.t("appstore.install") + " " + (detail.entry.name || "")
                onClicked: { detail.busy = true; detail.installRequested(detail.entry.id) }
            }
            Button {
                visible: detail.installed && !detail.busy
                kind: "danger"
                text: I18n.t("common.remove")
                Accessible.name: I18n.t("common.remove") + " " + (detail.entry.name || "")
                onClicked: { detail.busy = true; detail.removeRequested(detail.entry.id) }
            }
        }
    }
}
