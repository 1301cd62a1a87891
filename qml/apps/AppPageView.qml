// One app's page as the runner and the full-screen container show it: the verifying spinner,
// the error views, and the app's own page once its bundle verified. A new page per app:
// nothing of one app's page survives into another's.
import QtQuick
import QtQuick.Layouts
import kit
import Halvion 1.0

Item {
    id: pageView
    required property AppSurface surface
    property string appName
    property string version
    signal removeRequested(string appId)

    // Back asks the app first: when it cancels "hvsys:back-request" it handled back itself;
    // otherwise `close` runs.
    function back(close) {
        const page = pageLoader.item
        if (!page) return close()
        const detail = JSON.stringify({ appId: pageView.surface.appId })
        page.runJavaScript("window.dispatchEvent(new CustomEvent('hvsys:back-request', { cancelable: true, detail: " + detail + " }))",
                           function (notCancelled) { if (notCancelled !== false) close() })
    }

    ColumnLayout {
        anchors.centerIn: parent
        visible: pageView.surface.status === "loading" && !pageView.surface.pageUrl.toString()
        Spinner { Layout.alignment: Qt.AlignHCenter }
        Text {
            text: I18n.t("hvsys.verifying_and_loading")
            color: Theme.textSecondary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
    AppErrorView {
        anchors.fill: parent
        visible: pageView.surface.status === "failed"
        appId: pageView.surface.appId
        appName: pageView.appName
        version: pageView.version
        error: pageView.surface.errorMessage
        onRetry: pageView.surface.retry()
        onRemove: pageView.removeRequested(pageView.surface.appId)
    }
    AppCrashView {
        anchors.fill: parent
        visible: pageView.surface.status === "crashed"
        appId: pageView.surface.appId
        error: pageView.surface.errorMessage
        onTryAgain: pageView.surface.retry()
    }
    Loader {
        id: pageLoader
        anchors.fill: parent
        active: pageView.surface.pageUrl.toString().length > 0
                && pageView.surface.status !== "failed" && pageView.surface.status !== "crashed"
        sourceComponent: Component {
            AppWebView {
                appSurface: pageView.surface
                Accessible.name: pageView.appName
            }
        }
    }
}
