// The sign-in screens ("/login" and "/reset-password"): one card with the product mark, the
// server choice, the route's form, the server notice, the registration and clear-data links
// and the footer.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvion 1.0
import kit

FocusScope {
    id: route
    readonly property bool resetRoute: Router.path === "/reset-password"
    readonly property var search: Router.searchParams

    AuthController {
        id: auth
        onNavigateRequested: function(path) { Router.navigate(path) }
        onReloadRequested: Router.reload()
    }
    Component.onCompleted: auth.start()

    Rectangle { anchors.fill: parent; color: Theme.bgApp }

    // A card taller than the window (a short window, an error line, a long notice) scrolls:
    // a scroll bar shows, and the control that takes the keyboard focus is scrolled into view.
    Flickable {
        id: flick
        objectName: "authScroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, card.height + 2 * Theme.space8)
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {
            objectName: "authScrollBar"
            Accessible.name: I18n.t("auth.sign_in")
            policy: flick.contentHeight > flick.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        function reveal(item) {
            let inside = false
            for (let p = item; p; p = p.parent)
                if (p === card) { inside = true; break }
            if (!inside)
                return
            const top = item.mapToItem(flick.contentItem, 0, 0).y - Theme.space4
            const bottom = top + item.height + 2 * Theme.space4
            if (top < contentY)
                contentY = Math.max(0, top)
            else if (bottom > contentY + height)
                contentY = Math.min(contentHeight - height, bottom - height)
        }

        Rectangle {
            id: card
            width: Math.min(420, flick.width - 2 * Theme.space4)
            implicitHeight: content.implicitHeight + 2 * Theme.space8
            height: implicitHeight
            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(Theme.space8, (flick.height - height) / 2)
            radius: Theme.radiusCard
            color: Theme.bgElevated
            border.width: Theme.elevatedBorder ? 1 : 0
            border.color: Theme.border

            ColumnLayout {
                id: content
                anchors.fill: parent
                anchors.margins: Theme.space8
                spacing: Theme.space4

                ProductMark { Layout.alignment: Qt.AlignHCenter; size: 100 }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: Theme.space1
                    Text {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: "Halvion"
                        color: Theme.textPrimary
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontPage
                        font.weight: Theme.weightSemibold
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    Text {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: I18n.t("auth.about_tagline")
                        color: Theme.textSecondary
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSecondary
                    }
                }

                ServerChoice {
                    Layout.fillWidth: true
                    visible: auth.servers.length > 1
                    servers: auth.servers
                    selected: auth.server
                    onChosen: function(server) { auth.selectServer(server) }
                }

                // Connection probe and login flows of the selected server.
                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    visible: auth.connection === "connecting" || auth.flows === "loading"
                    spacing: Theme.space2
                    Spinner { size: 16 }
                    AuthText {
                        text: auth.connection === "connecting"
                              ? I18n.t("auth.connecting_to", { server: auth.server })
                              : I18n.t("common.loading")
                    }
                }
                AuthText {
                    Layout.fillWidth: true
                    visible: auth.connection === "failed" || auth.flows === "failed"
                    critical: true
                    horizontalAlignment: Text.AlignHCenter
                    text: auth.connection === "failed" ? I18n.t("auth.connect_failed") : I18n.t("auth.auth_flows_failed")
                }

                Loader {
                    id: formLoader
                    Layout.fillWidth: true
                    active: route.resetRoute ? auth.connection === "ready" : auth.flows === "ready"
                    focus: true
                    sourceComponent: route.resetRoute ? resetForm : loginForm
                }

                ServerNotice { Layout.fillWidth: true; server: auth.server; hubUrl: auth.hubUrl }

                LinkButton {
                    Layout.alignment: Qt.AlignHCenter
                    text: I18n.t("auth.no_account_register")
                    onClicked: Qt.openUrlExternally(auth.registerUrl)
                }

                ClearDataLink { Layout.alignment: Qt.AlignHCenter; controller: auth }

                Rectangle { Layout.fillWidth: true; height: 1; color: Theme.border }

                Flow {
                    Layout.fillWidth: true
                    spacing: Theme.space2
                    LinkButton {
                        text: I18n.t("auth.about")
                        color: Theme.textSecondary
                        onClicked: about.open()
                    }
                    LinkButton {
                        text: I18n.t("auth.apps_hub")
                        color: Theme.textSecondary
                        onClicked: Qt.openUrlExternally(auth.hubUrl)
                    }
                    LinkButton {
                        objectName: "authPoweredBy"
                        text: I18n.t("auth.powered_by", { server: auth.server })
                        color: Theme.textSecondary
                        onClicked: Qt.openUrlExternally(auth.baseUrl)
                    }
                    AuthText {
                        objectName: "authVersion"
                        height: 28
                        verticalAlignment: Text.AlignVCenter
                        text: "v" + auth.version
                        muted: true
                    }
                }
            }
        }
    }

    Connections {
        target: route.Window.window
        function onActiveFocusItemChanged() {
            const item = route.Window.activeFocusItem
            if (item)
                flick.reveal(item)
        }
    }

    Component {
        id: loginForm
        LoginForm {
            controller: auth
            initialIdentifier: route.search.username || route.search.email || ""
            loginToken: route.search.loginToken || ""
        }
    }
    Component {
        id: resetForm
        ResetPasswordForm {
            server: auth.server
            baseUrl: auth.baseUrl
            initialEmail: route.search.email || ""
        }
    }

    AboutDialog { id: about; server: auth.server; serverUrl: auth.baseUrl; hubUrl: auth.hubUrl }
}
