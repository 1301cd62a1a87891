// The narrow bar at the left that switches sections. Only sections that exist are listed.
import QtQuick
import QtQuick.Layouts
import "../kit"
import "texts.js" as Texts

Rectangle {
    id: bar
    property string activeSection
    property int chatsBadge: 0
    property int groupsBadge: 0
    property string userName
    property string userId
    property string userAvatar // mxc://
    signal sectionRequested(string section)

    implicitWidth: 64
    color: Theme.bgApp
    Accessible.role: Accessible.PageTabList
    Accessible.name: Texts.t("nav.main")

    ColumnLayout {
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.topMargin: Theme.space3
        spacing: Theme.space2

        Avatar {
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: Theme.space2
            size: 36
            name: bar.userName
            seed: bar.userId
            source: bar.userAvatar
        }
        ControlBarItem {
            Layout.alignment: Qt.AlignHCenter
            iconName: "message-circle"
            label: Texts.t("nav.chats")
            badgeCount: bar.chatsBadge
            active: bar.activeSection === "chats"
            onClicked: bar.sectionRequested("chats")
        }
        ControlBarItem {
            Layout.alignment: Qt.AlignHCenter
            iconName: "users"
            label: Texts.t("nav.groups")
            badgeCount: bar.groupsBadge
            active: bar.activeSection === "groups"
            onClicked: bar.sectionRequested("groups")
        }
    }

    Rectangle {
        anchors.right: parent.right
        width: 1
        height: parent.height
        color: Theme.border
    }
}
