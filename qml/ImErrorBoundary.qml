// Holds the messenger surface. When it fails (cannot be created, a view inside it cannot be
// built while it runs, or something reports a failure through Startup.reportImFailure) the
// failure goes to the error reporter and the surface is replaced by a dialog: Retry rebuilds
// it, Logout clears the login data and returns to sign-in.
import QtQuick
import Halvion 1.0
import kit

Item {
    id: boundary
    property url source
    property bool failed: false
    readonly property Item surface: loader.item

    Loader {
        id: loader
        anchors.fill: parent
        active: !boundary.failed
        source: boundary.source
        onStatusChanged: {
            if (status === Loader.Error) {
                Startup.reportImFailure("the messenger view could not be created: " + source)
            }
        }
    }

    Connections {
        target: Startup
        function onImFailed() { boundary.failed = true }
    }
    // While the surface is shown, the start-up state watches QML for views that fail to build.
    Binding {
        target: Startup
        property: "imSurfaceActive"
        when: boundary.visible
        value: !boundary.failed && loader.status === Loader.Ready
    }

    SplashScreen {
        anchors.fill: parent
        visible: boundary.failed || loader.status === Loader.Loading
        Dialog {
            objectName: "imFailureDialog"
            visible: boundary.failed
            anchors.horizontalCenter: parent.horizontalCenter
            message: I18n.t("error.client_crashed")
            buttons: [
                Button {
                    objectName: "imLogout"
                    kind: "danger"
                    text: I18n.t("common.logout")
                    onClicked: Startup.logout()
                },
                Button {
                    objectName: "imRetry"
                    kind: "primary"
                    text: I18n.t("common.retry")
                    onClicked: boundary.failed = false
                }
            ]
        }
        Spinner {
            visible: !boundary.failed
            anchors.horizontalCenter: parent.horizontalCenter
            size: 40
        }
    }
}
