// A provider app in a chat's inline place (the compact panel above the timeline, the right
// column's provider panel): its `InlinePanelContent` export in the app's own page, given the
// panel, the room and a close action. A medium spinner while it loads, the error view when it
// fails; no host dialogs here (those belong to the app's full views).
import QtQuick
import kit
import Halvion 1.0

Item {
    id: inline
    property MatrixClient client
    property string appId
    property string appName
    property string panelId
    property string roomId
    // Empty: the app gets no room name (the compact panel).
    property string roomName
    property bool showVerifiedBadge: true
    signal closeRequested()

    readonly property alias status: surface.status
    readonly property string placementKey: appId + "/" + panelId + "/" + roomId + "/" + roomName
    // Set one by one by the place that shows it: opened once they settled.
    onPlacementKeyChanged: if (completed) Qt.callLater(reopen)
    property bool completed: false
    Component.onCompleted: {
        completed = true
        Qt.callLater(reopen)
    }
    Component.onDestruction: surface.close()
    function reopen() { if (appId) surface.open(appId, appName || appId) }

    AppSurface {
        id: surface
        client: inline.client
        themeClasses: ThemeManager.classes
        mode: "inline"
        panelId: inline.panelId
        roomId: inline.roomId
        roomName: inline.roomName
        onInlineCloseRequested: inline.closeRequested()
        onNavigateRequested: (path) => Router.navigate(path)
    }

    Spinner {
        anchors.centerIn: parent
        visible: surface.status === "loading"
    }
    AppErrorView {
        anchors.fill: parent
        visible: surface.status === "failed"
        appId: inline.appId
        appName: inline.appName || inline.appId
        error: surface.errorMessage
        onRetry: surface.retry()
        onRemove: {
            surface.removeApp()
            Router.navigate("/hvsys")
        }
    }
    AppCrashView {
        anchors.fill: parent
        visible: surface.status === "crashed"
        appId: inline.appId
        error: surface.errorMessage
        onTryAgain: surface.retry()
    }
    Loader {
        anchors.fill: parent
        active: surface.pageUrl.toString().length > 0 && surface.status !== "failed" && surface.status !== "crashed"
        sourceComponent: Component {
            AppWebView {
                appSurface: surface
                Accessible.name: inline.appName || inline.appId
            }
        }
    }
    // Shown once the bundle verified (the page is only ever served a verified bundle).
    Rectangle {
        objectName: "inlineVerifiedBadge"
        visible: inline.showVerifiedBadge && surface.status === "running"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: Theme.space2
        implicitWidth: badgeText.implicitWidth + 2 * Theme.space2
        implicitHeight: badgeText.implicitHeight + 4
        radius: height / 2
        color: Qt.rgba(0x22 / 255, 0xc5 / 255, 0x5e / 255, 0.15)
        Text {
            id: badgeText
            anchors.centerIn: parent
            text: I18n.t("hvsys.verified")
            color: "#22c55e"
            font.pixelSize: Theme.fontCaption
            font.weight: Font.DemiBold
            Accessible.role: Accessible.StaticText
            Accessible.name: (inline.appName || inline.appId) + ", " + text
        }
    }
}
