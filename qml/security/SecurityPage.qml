// The security panel: where this account's encryption stands, in five groups (the first open):
// this device, the recovery key, cross-signing and key backup, the devices, and two advanced
// rows shown for information. Rows with an action show it with an arrow. Loads each time it
// opens; without a cryptography module every value reads as not set up.
import QtQuick
import QtQuick.Layouts
import Halvion 1.0
import kit

FocusScope {
    id: panel
    property MatrixClient client: null
    // Offer "Verify this device" (it leads to the devices page, which unlocks in place).
    property bool canVerify: true
    // The settings' navigation store when embedded there: the settings panel has the title and
    // back button, and the devices page is its "devices" section.
    property var navigation: null
    readonly property bool embedded: navigation !== null
    signal backRequested()
    // The devices page, for a host that shows it itself (without a navigation store).
    signal devicesRequested()
    function openDevices() {
        if (navigation) navigation.selectSettingsSection("devices")
        else devicesRequested()
    }
    RecoveryKeyModal {
        id: keyDialog
        client: panel.client
        onClosed: status.reload()
    }
    objectName: "securityPage"
    Accessible.role: Accessible.Pane
    Accessible.name: I18n.t("security.title")

    function reload() { status.reload() }
    DevicesController {
        id: status
        client: panel.client
    }
    readonly property bool verified: status.deviceStatus === "verified"
    readonly property bool keySet: status.secretStorage === "yes"

    Rectangle { anchors.fill: parent; color: Theme.bgSurface }

    Item {
        id: header
        visible: !panel.embedded
        width: parent.width
        height: visible ? 56 : 0
        IconButton {
            id: back
            objectName: "securityBack"
            anchors.left: parent.left
            anchors.leftMargin: Theme.space3
            anchors.verticalCenter: parent.verticalCenter
            iconName: "arrow-left"
            label: I18n.t("common.back")
            onClicked: panel.backRequested()
        }
        Text {
            anchors.left: back.right
            anchors.leftMargin: Theme.space2
            anchors.verticalCenter: parent.verticalCenter
            text: I18n.t("security.title")
            Accessible.role: Accessible.Heading
            Accessible.name: text
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSection
            font.weight: Theme.weightSemibold
        }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.border }
    }

    // A group with a header that opens and closes it.
    component Group: ColumnLayout {
        id: group
        property string title
        property bool expanded: false
        default property alias rows: rowsColumn.data
        Layout.fillWidth: true
        spacing: 0
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 44
            radius: Theme.radiusInput
            color: groupArea.containsMouse ? Theme.bgHover : "transparent"
            Accessible.role: Accessible.Button
            Accessible.name: group.title
            Accessible.description: group.expanded ? I18n.t("common.collapse") : I18n.t("common.expand")
            Accessible.onPressAction: group.expanded = !group.expanded
            MouseArea {
                id: groupArea
                anchors.fill: parent
                hoverEnabled: true
                onClicked: group.expanded = !group.expanded
            }
            Icon {
                id: chevron
                anchors.left: parent.left
                anchors.leftMargin: Theme.space2
                anchors.verticalCenter: parent.verticalCenter
                name: group.expanded ? "chevron-down" : "chevron-right"
                size: 16
            }
            Text {
                anchors.left: chevron.right
                anchors.leftMargin: Theme.space2
                anchors.verticalCenter: parent.verticalCenter
                text: group.title
                color: Theme.textPrimary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                font.weight: Theme.weightSemibold
            }
        }
        ColumnLayout {
            id: rowsColumn
            visible: group.expanded
            Layout.fillWidth: true
            Layout.leftMargin: Theme.space6
            spacing: Theme.space1
        }
    }
    // A row: icon in its state's colour, title and hint; with an action, its text and an arrow.
    component StatusRow: Rectangle {
        id: srow
        property string iconName: "info"
        property color tone: Theme.textSecondary
        property string title
        property string hint
        property string actionText
        signal activated()
        Layout.fillWidth: true
        implicitHeight: Math.max(48, texts.implicitHeight + 2 * Theme.space2)
        radius: Theme.radiusInput
        color: actionText.length > 0 && rowArea.containsMouse ? Theme.bgHover : "transparent"
        Accessible.role: actionText.length > 0 ? Accessible.Button : Accessible.StaticText
        Accessible.name: actionText.length > 0 ? actionText + ": " + title : title
        Accessible.description: hint
        Accessible.onPressAction: if (actionText.length > 0) srow.activated()
        MouseArea {
            id: rowArea
            anchors.fill: parent
            enabled: srow.actionText.length > 0
            hoverEnabled: true
            cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: srow.activated()
        }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: Theme.space2
            anchors.rightMargin: Theme.space2
            spacing: Theme.space3
            Icon { name: srow.iconName; size: 18; color: srow.tone }
            ColumnLayout {
                id: texts
                Layout.fillWidth: true
                spacing: 2
                Text {
                    Layout.fillWidth: true
                    text: srow.title
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.textPrimary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                }
                Text {
                    Layout.fillWidth: true
                    visible: srow.hint.length > 0
                    text: srow.hint
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.textSecondary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSecondary
                }
            }
            Text {
                visible: srow.actionText.length > 0
                text: srow.actionText
                color: Theme.accent
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSecondary
                font.weight: Theme.weightMedium
            }
            Icon { visible: srow.actionText.length > 0; name: "chevron-right"; size: 16; color: Theme.accent }
        }
    }

    Flickable {
        id: scroller
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: body.implicitHeight + 2 * Theme.space6
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: body
            x: Math.max(Theme.space6, (parent.width - width) / 2)
            y: Theme.space6
            width: Math.min(720, scroller.width - 2 * Theme.space6)
            spacing: Theme.space2

            Spinner {
                Layout.alignment: Qt.AlignHCenter
                visible: status.loading
                size: 24
            }
            Group {
                objectName: "securityDeviceGroup"
                title: I18n.t("security.device_status")
                expanded: true
                StatusRow {
                    objectName: "securityDeviceRow"
                    iconName: panel.verified ? "shield-check" : "shield"
                    tone: panel.verified ? Theme.success : Theme.critical
                    title: panel.verified ? I18n.t("security.device_is_verified") : I18n.t("security.device_is_not_verified")
                    hint: panel.verified ? I18n.t("security.your_device_is_confirmed_and") : I18n.t("security.enter_a_recovery_key_to")
                    actionText: !panel.verified && panel.canVerify ? I18n.t("security.verify_this_device") : ""
                    onActivated: panel.openDevices()
                }
            }
            Group {
                objectName: "securityKeyGroup"
                title: I18n.t("security.recovery_key")
                StatusRow {
                    objectName: "securityKeyRow"
                    iconName: "key"
                    tone: panel.keySet ? Theme.success : Theme.warning
                    title: panel.keySet ? I18n.t("security.recovery_key_is_configured") : I18n.t("security.recovery_key_is_not_configured")
                    hint: I18n.t("security.the_key_lets_you_restore")
                    actionText: panel.keySet ? I18n.t("secret_storage.change_key") : I18n.t("secret_storage.create_key")
                    onActivated: keyDialog.showReset()
                }
            }
            Group {
                objectName: "securityCrossSigningGroup"
                title: I18n.t("security.cross_signing")
                StatusRow {
                    iconName: "shield-check"
                    tone: status.crossSigningReady ? Theme.success : Theme.warning
                    title: status.crossSigningReady ? I18n.t("security.cross_signing_is_active") : I18n.t("security.cross_signing_is_not_configured")
                    hint: I18n.t("security.lets_you_confirm_your_identity")
                }
                StatusRow {
                    iconName: "archive"
                    tone: status.keyBackupEnabled ? Theme.success : Theme.warning
                    title: status.keyBackupEnabled ? I18n.t("security.key_backup_is_enabled") : I18n.t("security.key_backup_is_disabled")
                }
            }
            Group {
                objectName: "securityDevicesGroup"
                title: I18n.t("security.devices")
                StatusRow {
                    iconName: "monitor"
                    title: I18n.t("security.current_device")
                    hint: I18n.t("security.device_count", { count: Math.max(0, status.deviceCount - 1) })
                    actionText: I18n.t("security.manage_devices")
                    onActivated: panel.openDevices()
                }
            }
            Group {
                objectName: "securityAdvancedGroup"
                title: I18n.t("security.advanced")
                StatusRow {
                    iconName: "download"
                    title: I18n.t("security.export_e2e_keys")
                    hint: I18n.t("security.save_encryption_keys_to_a")
                }
                StatusRow {
                    iconName: "refresh-cw"
                    title: I18n.t("security.reset_cryptographic_identity")
                    hint: I18n.t("security.create_new_signing_keys")
                }
            }
        }
    }
}
