// The Apps section's frame around a running app: back (which asks the app first), its name
// with the provider and verified badges, its version and statistics, the provider status line,
// a full-screen button, close, and the app's page below.
import QtQuick
import QtQuick.Layouts
import kit
import Halvion 1.0

Item {
    id: runner
    required property AppSurface surface
    required property AppsSection section
    property string appName
    signal closeRequested()
    signal removeRequested(string appId)
    signal fullScreenRequested()
    signal permissionsRequested()

    readonly property string version: runner.section.installedVersion(runner.surface.appId)

    Rectangle {
        id: appHeader
        readonly property bool provider: runner.surface.runtime.type === "provider" || (runner.section.installed, runner.section.installedType(runner.surface.appId) === "provider")
        width: parent.width
        height: visible ? headerColumn.implicitHeight + 2 * Theme.space2 : 0
        visible: runner.surface.status === "running"
        color: Theme.bgSurface
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: Theme.space2
            anchors.rightMargin: Theme.space2
            spacing: Theme.space2
            IconButton {
                iconName: "arrow-left"
                label: I18n.t("common.back")
                onClicked: pageView.back(() => runner.closeRequested())
            }
            Column {
                id: headerColumn
                Layout.fillWidth: true
                spacing: 0
                Row {
                    spacing: Theme.space2
                    Text {
                        text: runner.appName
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
                                Accessible.name: runner.appName + ", " + text
                            }
                        }
                    }
                }
                Text {
                    objectName: "runnerVersion"
                    text: "v" + (runner.version || "1.0.0")
                          + (runner.section.statsAppId === runner.surface.appId && runner.section.statsInstalls >= 0
                             ? " · " + I18n.t("appstore.installs", { count: runner.section.statsInstalls }) : "")
                          + (runner.section.statsAppId === runner.surface.appId && runner.section.statsLaunches >= 0
                             ? " · " + I18n.t("appstore.launches", { count: runner.section.statsLaunches }) : "")
                    color: Theme.textMuted
                    font.pixelSize: Theme.fontCaption
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Text {
                    visible: appHeader.provider
                    text: I18n.t("hvsys.verified") + " · " + (runner.surface.extensionActive ? I18n.t("hvsys.extensions_active") : I18n.t("hvsys.extensions_pending"))
                    color: Theme.textSecondary
                    font.pixelSize: Theme.fontCaption
                }
            }
            IconButton {
                iconName: "shield"
                label: I18n.t("hvsys.app_permissions")
                onClicked: runner.permissionsRequested()
            }
            IconButton {
                objectName: "fullScreenButton"
                iconName: "monitor"
                label: I18n.t("hvsys.full_screen")
                onClicked: runner.fullScreenRequested()
            }
            IconButton {
                iconName: "x"
                label: I18n.t("common.close")
                onClicked: runner.closeRequested()
            }
        }
    }
    AppPageView {
        id: pageView
        anchors.fill: parent
        anchors.topMargin: appHeader.height
        surface: runner.surface
        appName: runner.appName
        version: runner.version
        onRemoveRequested: (appId) => runner.removeRequested(appId)
    }
}
