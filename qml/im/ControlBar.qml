// The narrow bar at the left: the user's avatar with the account menu, then the sections.
// Only sections that exist are listed.
import QtQuick
import QtQuick.Layouts
import kit
import Halvion 1.0

Rectangle {
    id: bar
    property string activeSection
    property int chatsBadge: 0
    property int groupsBadge: 0
    property string userName
    property string userId
    property string userAvatar // mxc://
    signal sectionRequested(string section)
    // The provider app open full screen ("" for none), and a provider entry's click.
    property string activeProviderApp: ""
    signal providerAppRequested(string appId, string title, string icon)
    // From the account menu behind the user's avatar.
    signal logoutRequested()
    signal clearCacheRequested()
    signal editProfileRequested()
    signal devicesRequested()
    signal securityRequested()
    function askLogout() { account.askLogout() }

    implicitWidth: 64
    color: Theme.bgApp
    Accessible.role: Accessible.PageTabList
    Accessible.name: I18n.t("nav.main")

    ColumnLayout {
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.topMargin: Theme.space3
        spacing: Theme.space2

        AccountMenu {
            id: account
            objectName: "accountButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: Theme.space1
            size: 36
            userName: bar.userName
            userId: bar.userId
            userAvatar: bar.userAvatar
            onLogoutConfirmed: bar.logoutRequested()
            onClearCacheRequested: bar.clearCacheRequested()
            onEditProfileRequested: bar.editProfileRequested()
            onDevicesRequested: bar.devicesRequested()
            onSecurityRequested: bar.securityRequested()
            onSettingsRequested: bar.sectionRequested("settings")
        }
        ControlBarItem {
            Layout.alignment: Qt.AlignHCenter
            iconName: "message-circle"
            label: I18n.t("nav.chats")
            badgeCount: bar.chatsBadge
            active: bar.activeSection === "chats" && bar.activeProviderApp === ""
            onClicked: bar.sectionRequested("chats")
        }
        ControlBarItem {
            Layout.alignment: Qt.AlignHCenter
            iconName: "users"
            label: I18n.t("nav.groups")
            badgeCount: bar.groupsBadge
            active: bar.activeSection === "groups" && bar.activeProviderApp === ""
            onClicked: bar.sectionRequested("groups")
        }
        ControlBarItem {
            Layout.alignment: Qt.AlignHCenter
            iconName: "folder"
            label: I18n.t("nav.folders")
            active: bar.activeSection === "folders" && bar.activeProviderApp === ""
            onClicked: bar.sectionRequested("folders")
        }
        ControlBarItem {
            Layout.alignment: Qt.AlignHCenter
            iconName: "layout-grid"
            label: I18n.t("appstore.tab_apps")
            active: bar.activeSection === "apps" && bar.activeProviderApp === ""
            onClicked: bar.sectionRequested("apps")
        }
        ProviderNavigationItems {
            objectName: "providerNavigation"
            Layout.alignment: Qt.AlignHCenter
            activeAppId: bar.activeProviderApp
            onOpenRequested: (appId, title, icon) => bar.providerAppRequested(appId, title, icon)
        }
    }

    ControlBarItem {
        objectName: "settingsSectionButton"
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottomMargin: Theme.space3
        iconName: "settings"
        label: I18n.t("nav.settings")
        active: bar.activeSection === "settings" && bar.activeProviderApp === ""
        onClicked: bar.sectionRequested("settings")
    }

    Rectangle {
        anchors.right: parent.right
        width: 1
        height: parent.height
        color: Theme.border
    }
}
