// The one window: theme and screen size for all views, the start-up screens (feature check,
// configuration load) and then the view of the current route.
import QtQuick
import QtQuick.Window
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Halvion 1.0
import kit

Window {
    id: window
    title: "Halvion"
    width: 1280
    height: 800
    minimumWidth: 800
    minimumHeight: 600
    visible: true
    color: Theme.bgApp

    // Ctrl+Q quits from every screen: closing the last window ends the program.
    Shortcut {
        objectName: "quitShortcut"
        sequence: "Ctrl+Q"
        context: Qt.ApplicationShortcut
        onActivated: window.close()
    }

    onWidthChanged: ScreenSize.width = width
    Component.onCompleted: ScreenSize.width = width
    Binding { target: Theme; property: "themeId"; value: ThemeManager.themeId }

    Item {
        id: root
        anchors.fill: parent
        // Monochrome mode greys everything drawn in the window.
        layer.enabled: ThemeManager.monochrome
        layer.effect: Desaturate { desaturation: 1.0 }

        readonly property bool routed: Startup.featureCheckPassed && Startup.configReady

        // Sign-in screens; a missing view file only logs, the splash stays.
        Loader {
            id: authLoader
            anchors.fill: parent
            active: root.routed && Router.view === "auth"
            source: active ? Router.viewSource : ""
        }

        ImErrorBoundary {
            anchors.fill: parent
            visible: active
            readonly property bool active: root.routed && Router.view === "im"
            source: active ? Router.viewSource : ""
        }

        // Configuration loading, guards running, or a route view that is not there yet.
        SplashScreen {
            objectName: "startupSplash"
            anchors.fill: parent
            visible: Startup.featureCheckPassed && Startup.configStatus !== "error" &&
                     (!root.routed || (Router.view === "auth" && authLoader.status !== Loader.Ready) ||
                      Router.view === "none")
            ColumnLayout {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: Theme.space3
                Spinner {
                    Layout.alignment: Qt.AlignHCenter
                    size: 40
                    visible: SecurityStatus.keyWait !== "refused"
                }
                Text {
                    objectName: "startupStatus"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.maximumWidth: 480
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    // The profile's key comes from the system keyring: while it is slow or
                    // locked, start-up waits for it and says why.
                    text: SecurityStatus.keyWait === "slow" ? I18n.t("security.keyring_waiting")
                          : SecurityStatus.keyWait === "refused" ? I18n.t("security.keyring_refused")
                          : I18n.t("common.starting_secure_session")
                    textFormat: Text.PlainText
                    color: Theme.textSecondary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Button {
                    objectName: "keyringRetry"
                    Layout.alignment: Qt.AlignHCenter
                    visible: SecurityStatus.keyWait === "refused"
                    kind: "primary"
                    text: I18n.t("common.try_again")
                    onClicked: SecurityStatus.retryKeyring()
                }
            }
        }

        // config.json could not be read or parsed.
        SplashScreen {
            anchors.fill: parent
            visible: Startup.featureCheckPassed && !Startup.configReady && Startup.configStatus === "error"
            Dialog {
                objectName: "configErrorDialog"
                anchors.horizontalCenter: parent.horizontalCenter
                title: I18n.t("error.client_config_load_failed")
                detail: Startup.configError
                detailCritical: true
                buttons: [
                    Button {
                        objectName: "configContinue"
                        kind: "secondary"
                        text: I18n.t("common.continue")
                        onClicked: Startup.continueWithoutConfig()
                    },
                    Button {
                        objectName: "configRetry"
                        kind: "primary"
                        text: I18n.t("common.retry")
                        onClicked: Startup.retryConfig()
                    }
                ]
            }
        }

        // No local database: final, nothing goes past it.
        SplashScreen {
            anchors.fill: parent
            visible: !Startup.featureCheckPassed
            Dialog {
                objectName: "featureCheckDialog"
                anchors.horizontalCenter: parent.horizontalCenter
                title: I18n.t("error.missing_browser_feature")
                message: I18n.t("error.no_indexeddb_support")
                LinkButton {
                    text: I18n.t("error.what_is_indexeddb")
                    onClicked: Qt.openUrlExternally("https://sqlite.org/about.html")
                }
            }
        }
    }
}
