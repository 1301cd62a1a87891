// The background instance of one installed provider app: its main view runs in a page nobody
// sees, so the extensions it registers appear without the user opening it. Not drawn and out of
// the accessibility tree; a failure stays hidden (the user sees it when opening the app).
import QtQuick
import Halvion 1.0

Item {
    id: hidden
    property MatrixClient client
    property string appId
    property string appName
    readonly property alias status: surface.status
    visible: false
    width: 1
    height: 1
    Accessible.ignored: true

    AppSurface {
        id: surface
        client: hidden.client
        themeClasses: ThemeManager.classes
    }
    Component.onCompleted: surface.open(appId, appName || appId)
    Component.onDestruction: surface.close()
    Loader {
        width: 1
        height: 1
        active: surface.pageUrl.toString().length > 0 && surface.status !== "failed" && surface.status !== "crashed"
        sourceComponent: Component {
            AppWebView {
                appSurface: surface
                Accessible.ignored: true
            }
        }
    }
}
