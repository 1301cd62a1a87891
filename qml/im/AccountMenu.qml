// The user's own avatar as a button that opens the account menu: who is signed in, "Edit
// Profile", "My QR Code", "Share Profile", "Settings", "Clear Cache and Reload" and "Log Out".
// Logging out asks first, in a danger-styled dialog that shows progress once confirmed (and
// cannot be cancelled).
import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Halvion 1.0
import kit
import settings

T.AbstractButton {
    id: control
    property string userName
    property string userId
    property string userAvatar // mxc://
    property int size: 36
    // A logout runs (the page reloads when it is done).
    property bool loggingOut: false
    signal logoutConfirmed()
    signal clearCacheRequested()
    signal editProfileRequested()
    signal settingsRequested()
    // The devices page and the security panel (settings sections of their own).
    signal devicesRequested()
    signal securityRequested()
    // Asks "Log out?" (also from the settings).
    function askLogout() { confirm.open() }

    readonly property string shownName: userName.length > 0 ? userName
        : userId.length > 0 ? userId.replace(/^@/, "").split(":")[0] : I18n.t("nav.user_fallback")
    readonly property alias menu: menu

    implicitWidth: size + 8
    implicitHeight: size + 8
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    Accessible.role: Accessible.ButtonMenu
    Accessible.name: I18n.t("nav.account")
    Accessible.description: shownName
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    onClicked: menu.opened ? menu.close() : menu.open()

    background: Rectangle {
        radius: width / 2
        color: control.hovered || menu.opened ? Theme.bgHover : "transparent"
        FocusRing { target: control; targetRadius: width / 2 }
    }
    contentItem: Item {
        Avatar {
            anchors.centerIn: parent
            size: control.size
            name: control.shownName
            seed: control.userId
            source: control.userAvatar
        }
    }
    Tooltip {
        parent: control
        text: control.shownName
        visible: (control.hovered || control.visualFocus) && !control.down && !menu.visible
    }

    Menu {
        id: menu
        objectName: "accountMenu"
        title: I18n.t("nav.account")
        x: control.width + Theme.space1
        y: 0
        width: 260
        onClosed: if (!confirm.visible && !qrDialog.visible && !shareDialog.visible) control.forceActiveFocus()

        // Who is signed in; not a choice.
        Item {
            enabled: false
            width: parent ? parent.width : 250
            implicitHeight: who.implicitHeight + Theme.space2 * 2
            Accessible.role: Accessible.StaticText
            Accessible.name: control.shownName + ", " + control.userId
            Column {
                id: who
                x: Theme.space2 + 2
                y: Theme.space2
                width: parent.width - 2 * x
                spacing: 2
                Text {
                    width: parent.width
                    text: control.shownName
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.textPrimary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    font.weight: Theme.weightSemibold
                }
                Text {
                    width: parent.width
                    text: control.userId
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    color: Theme.textSecondary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSecondary
                }
            }
        }
        MenuSeparator {}
        MenuItem {
            objectName: "accountEditProfileItem"
            iconName: "user"
            text: I18n.t("profile.edit_profile")
            onTriggered: control.editProfileRequested()
        }
        MenuItem {
            objectName: "accountQrItem"
            iconName: "link"
            text: I18n.t("profile.my_qr_code")
            onTriggered: qrDialog.open()
        }
        MenuItem {
            objectName: "accountShareItem"
            iconName: "forward"
            text: I18n.t("profile.share_profile")
            onTriggered: shareDialog.open()
        }
        MenuItem {
            objectName: "accountSettingsItem"
            iconName: "settings"
            text: I18n.t("nav.settings")
            shortcutText: "Ctrl+,"
            onTriggered: control.settingsRequested()
        }
        MenuItem {
            objectName: "accountDevicesItem"
            iconName: "monitor"
            text: I18n.t("security.devices")
            onTriggered: control.devicesRequested()
        }
        MenuItem {
            objectName: "accountSecurityItem"
            iconName: "shield"
            text: I18n.t("security.title")
            onTriggered: control.securityRequested()
        }
        MenuItem {
            objectName: "accountClearCacheItem"
            iconName: "refresh-cw"
            text: I18n.t("common.clear_cache_and_reload")
            onTriggered: control.clearCacheRequested()
        }
        MenuItem {
            objectName: "accountLogoutItem"
            iconName: "log-out"
            danger: true
            text: I18n.t("profile.log_out")
            onTriggered: confirm.open()
        }
    }

    ProfileQrDialog {
        id: qrDialog
        userId: control.userId
        userName: control.shownName
        onClosed: control.forceActiveFocus()
    }

    ShareProfileDialog {
        id: shareDialog
        userId: control.userId
        userName: control.shownName
        onClosed: control.forceActiveFocus()
    }

    LogoutConfirm {
        id: confirm
        loggingOut: control.loggingOut
        onClosed: control.forceActiveFocus()
        onConfirmed: {
            control.loggingOut = true
            control.logoutConfirmed()
        }
    }
}
