// An app filling its area in full-screen mode (its full-screen view when the bundle has one,
// else its main view), with its own page, runtime and dialogs. With `showHeader` a row on top
// holds back (the close action), the title and, when offered, a settings button.
import QtQuick
import QtQuick.Layouts
import kit
import Halvion 1.0

Item {
    id: container
    property MatrixClient client
    property string appId
    property string title
    property string iconName
    property bool showHeader: false
    // Whether a settings action is offered (the button raises settingsRequested).
    property bool hasSettings: false
    signal closeRequested()
    signal settingsRequested()

    objectName: "fullScreenAppContainer"
    Accessible.role: Accessible.Pane
    Accessible.name: container.title || container.appId

    AppSurface {
        id: surface
        client: container.client
        themeClasses: ThemeManager.classes
        mode: "full-screen"
        onNavigateRequested: (path) => Router.navigate(path)
    }
    PermissionDialog { queue: surface.runtime.permissionRequests }
    ClientModalDialog { queue: surface.runtime.modals }
    CryptoConfirmDialog { queue: surface.crypto.confirmations }
    // Opened for its app while shown; discarded with the container.
    onAppIdChanged: open()
    Component.onCompleted: open()
    Component.onDestruction: surface.close()
    function open() {
        if (container.appId === "") surface.close()
        else if (surface.appId !== container.appId) surface.open(container.appId, container.title)
    }

    Rectangle { anchors.fill: parent; color: Theme.bgSurface }
    Rectangle {
        id: header
        visible: container.showHeader
        width: parent.width
        height: visible ? 48 : 0
        color: Theme.bgSurface
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: Theme.space2
            anchors.rightMargin: Theme.space2
            spacing: Theme.space2
            IconButton {
                objectName: "fullScreenBack"
                iconName: "arrow-left"
                label: I18n.t("common.back")
                onClicked: pageView.back(() => container.closeRequested())
            }
            Icon {
                visible: container.iconName !== ""
                name: container.iconName
                size: 18
            }
            Text {
                Layout.fillWidth: true
                text: container.title || container.appId
                elide: Text.ElideRight
                color: Theme.textPrimary
                font.pixelSize: Theme.fontTitle
                font.weight: Font.DemiBold
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            IconButton {
                visible: container.hasSettings
                iconName: "settings"
                label: I18n.t("hvsys.app_settings", { name: container.title || container.appId })
                onClicked: container.settingsRequested()
            }
        }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.border }
    }
    AppPageView {
        id: pageView
        anchors.fill: parent
        anchors.topMargin: header.height
        surface: surface
        appName: container.title || container.appId
    }
}
