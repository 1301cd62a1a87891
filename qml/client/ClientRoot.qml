// The first view of "/im": holds the messenger surface behind the start-up splash until the
// first sync is prepared, shows the version-load and start errors with their buttons, and
// offers the More menu (clear cache, logout) while starting. `content` is the messenger.
import QtQuick
import QtQuick.Window
import QtMultimedia
import Halvion 1.0
import kit

Item {
    id: root
    property Component content
    readonly property alias state_: state
    readonly property MatrixClient client: state.client
    property string selectedRoomId
    // A message notification was clicked: the messenger opens that room.
    // A clicked notification: its room and, for a thread reply, its thread ("" otherwise).
    signal openRoomRequested(string roomId, string threadRootId)

    ClientRootState {
        id: state
        onNavigateRequested: function(path) { Router.navigate(path) }
    }
    Component.onCompleted: state.begin()

    ClientNonUIFeatures {
        id: features
        client: root.client
        selectedRoomId: root.selectedRoomId
        // Attached to the item: on this plain object Window.* has no window and stays false.
        windowActive: root.Window.active
        onPlaySound: function(url) {
            // One line per sound, so a person (and a test) can tell that it played.
            console.info("[ClientRoot] notification sound", url)
            player.source = url
            player.stop()
            player.play()
        }
        onOpenMessenger: function(roomId, threadRootId) {
            if (Router.path !== "/im")
                Router.navigate("/im")
            if (roomId)
                root.openRoomRequested(roomId, threadRootId)
            if (root.Window.window) {
                root.Window.window.show()
                root.Window.window.raise()
                root.Window.window.requestActivate()
            }
        }
    }
    MediaPlayer {
        id: player
        objectName: "notificationSoundPlayer"
        audioOutput: AudioOutput {}
    }

    // The homeserver cannot be reached: the messenger shows what it has and reconnects by itself.
    Banner {
        id: connectionBanner
        objectName: "connectionBanner"
        visible: state.phase === "ready" && state.connectionState === "offline"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: visible ? Theme.space2 : 0
        height: visible ? implicitHeight : 0
        z: 1
        kind: "warning"
        text: I18n.t("errors.network")
    }

    // The messenger, scaled by the page zoom; created once the client is prepared.
    Loader {
        id: surface
        y: connectionBanner.visible ? connectionBanner.height + 2 * Theme.space2 : 0
        width: root.width / features.zoomFactor
        height: (root.height - y) / features.zoomFactor
        scale: features.zoomFactor
        transformOrigin: Item.TopLeft
        active: state.phase === "ready"
        sourceComponent: root.content
        focus: true
    }

    // The built-in VoIP provider runs with the client; it registers its call buttons and views
    // with the provider registry, whose slots show them.
    SystemVoipProvider {
        objectName: "systemVoipProvider"
        client: root.client
    }

    StartupSplash {
        id: startupSplash
        anchors.fill: parent
        visible: state.phase === "session" || state.phase === "splash"
        statusKey: state.statusKey
    }

    // In the window's top-right corner, above the splash (the splash's children go into its
    // centred content area, so the button is a sibling).
    Item {
        anchors.fill: parent
        visible: startupSplash.visible

        IconButton {
            id: moreButton
            objectName: "clientMoreButton"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: Theme.space3
            size: 40
            iconName: "more-vertical"
            label: I18n.t("common.more")
            onClicked: moreMenu.open()
            Menu {
                id: moreMenu
                objectName: "clientMoreMenu"
                title: I18n.t("common.more")
                width: 260
                y: moreButton.height
                // Escape or a choice hands focus back to the button that opened the menu.
                onClosed: moreButton.forceActiveFocus()
                x: moreButton.width - width
                MenuItem {
                    objectName: "clientClearCacheItem"
                    visible: state.hasClient
                    height: visible ? implicitHeight : 0
                    iconName: "refresh-cw"
                    text: I18n.t("common.clear_cache_and_reload")
                    onTriggered: state.clearCacheAndReload()
                }
                MenuItem {
                    objectName: "clientLogoutItem"
                    iconName: "log-out"
                    danger: true
                    text: I18n.t("common.logout")
                    onTriggered: state.logout()
                }
            }
        }
    }

    // Version load failed.
    SplashScreen {
        anchors.fill: parent
        visible: state.phase === "versions_error"
        Dialog {
            objectName: "versionsErrorDialog"
            anchors.horizontalCenter: parent.horizontalCenter
            message: state.errorText
            buttons: [
                Button { kind: "danger"; text: I18n.t("common.logout"); onClicked: state.logoutLocal() },
                Button { kind: "secondary"; text: I18n.t("common.continue"); onClicked: state.continueWithoutVersions() },
                Button { kind: "primary"; text: I18n.t("common.retry"); onClicked: state.retryVersions() }
            ]
        }
    }

    // Creating or starting the client failed.
    SplashScreen {
        anchors.fill: parent
        visible: state.phase === "init_error" || state.phase === "start_error"
        Dialog {
            objectName: "startErrorDialog"
            anchors.horizontalCenter: parent.horizontalCenter
            message: state.errorText
            buttons: [
                Button { kind: "primary"; text: I18n.t("common.retry"); onClicked: state.retryClient() }
            ]
        }
    }
}
