// The devices page: this device's security status (verify it with the recovery key or phrase in
// place, or from another device), the current device, the account's other devices with their
// trust and last activity (verify, rename, sign out one or several, with the password when the
// server asks), and a note on the recovery key. Loads each time it opens.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvion 1.0
import kit

FocusScope {
    id: page
    property MatrixClient client: null
    // The main screen's verification controller, when the host has one; otherwise the page
    // runs its own for the requests it starts (incoming ones stay the main screen's).
    property VerificationController verification: ownVerification
    // The settings' navigation store when the page is embedded there: the settings panel then
    // has the title and the back button.
    property var navigation: null
    readonly property bool embedded: navigation !== null
    signal backRequested()
    objectName: "devicesPage"
    Accessible.role: Accessible.Pane
    Accessible.name: I18n.t("security.devices_security")

    VerificationController {
        id: ownVerification
        client: page.verification === ownVerification ? page.client : null
        handlesIncoming: false
    }
    Loader {
        active: page.verification === ownVerification
        sourceComponent: VerificationDialog { controller: ownVerification }
    }
    RecoveryKeyModal {
        id: setupDialog
        client: page.client
        onVerified: page.reload()
        onClosed: page.reload()
    }

    property var selected: []
    property string verifyingDeviceId: ""
    property bool unlockOpen: false
    property bool othersExpanded: true
    readonly property int otherCount: devices.otherDevices.length

    function reload() { devices.reload() }
    // Shown again after a panel that covered it (the key-creation panel): read afresh.
    onVisibleChanged: if (visible && page.client) devices.reload()
    function isSelected(id) { return selected.indexOf(id) >= 0 }
    function toggle(id) {
        const s = selected.slice()
        const i = s.indexOf(id)
        if (i >= 0) s.splice(i, 1); else s.push(id)
        selected = s
    }
    function deviceName(d) { return d && d.displayName ? d.displayName : I18n.t("security.unknown_device") }

    DevicesController {
        id: devices
        client: page.client
        onChanged: {
            // Devices that went away leave the selection.
            const ids = devices.otherDevices.map(d => d.deviceId)
            const kept = page.selected.filter(id => ids.indexOf(id) >= 0)
            if (kept.length !== page.selected.length) page.selected = kept
        }
        onLoggedOut: {
            page.selected = []
            logoutDialog.close()
        }
    }
    // Six or more other devices start collapsed.
    Connections {
        target: devices
        property bool first: true
        function onChanged() {
            if (first && !devices.loading) {
                first = false
                page.othersExpanded = page.otherCount <= 5
            }
        }
    }
    Connections {
        target: page.verification
        function onClosed() {
            page.verifyingDeviceId = ""
            devices.reload()
        }
        function onVerified() { devices.reload() }
        function onRequestFailed() { page.verifyingDeviceId = "" }
    }

    Rectangle { anchors.fill: parent; color: Theme.bgSurface }

    // Header
    Item {
        id: header
        visible: !page.embedded
        width: parent.width
        height: visible ? 56 : 0
        IconButton {
            id: back
            objectName: "devicesBack"
            anchors.left: parent.left
            anchors.leftMargin: Theme.space3
            anchors.verticalCenter: parent.verticalCenter
            iconName: "arrow-left"
            label: I18n.t("common.back")
            onClicked: page.backRequested()
        }
        Text {
            anchors.left: back.right
            anchors.leftMargin: Theme.space2
            anchors.verticalCenter: parent.verticalCenter
            text: I18n.t("security.devices_security")
            Accessible.role: Accessible.Heading
            Accessible.name: text
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSection
            font.weight: Theme.weightSemibold
        }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.border }
    }

    component Group: Rectangle {
        default property alias content: inner.data
        Layout.fillWidth: true
        implicitHeight: inner.implicitHeight + 2 * Theme.space4
        radius: Theme.radiusCard
        color: Theme.bgElevated
        border.width: Theme.elevatedBorder ? 1 : 0
        border.color: Theme.border
        ColumnLayout {
            id: inner
            anchors.fill: parent
            anchors.margins: Theme.space4
            spacing: Theme.space3
        }
    }
    component Caption: Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.textSecondary
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSecondary
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    component Heading: Text {
        textFormat: Text.PlainText
        color: Theme.textPrimary
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontBody
        font.weight: Theme.weightSemibold
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    component Tag: Rectangle {
        property alias text: label.text
        property color tone: Theme.textSecondary
        implicitWidth: label.implicitWidth + 2 * Theme.space2
        implicitHeight: 20
        radius: 10
        color: Qt.rgba(tone.r, tone.g, tone.b, 0.16)
        Text {
            id: label
            anchors.centerIn: parent
            color: parent.tone
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontCaption
            font.weight: Theme.weightMedium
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
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: body
            x: Math.max(Theme.space6, (parent.width - width) / 2)
            y: Theme.space6
            width: Math.min(720, scroller.width - 2 * Theme.space6)
            spacing: Theme.space4

            Spinner {
                Layout.alignment: Qt.AlignHCenter
                visible: devices.loading && devices.otherDevices.length === 0
                size: 24
            }

            // Security status of this device.
            Group {
                objectName: "securityStatusGroup"
                Accessible.role: Accessible.Grouping
                Accessible.name: devices.deviceStatus === "verified" ? I18n.t("security.device_verified")
                                                                     : I18n.t("security.device_not_verified")
                RowLayout {
                    Layout.fillWidth: true
                    spacing: Theme.space3
                    Icon {
                        name: devices.deviceStatus === "verified" ? "shield-check" : "shield"
                        size: 20
                        color: devices.deviceStatus === "verified" ? Theme.success
                             : devices.deviceStatus === "unverified" ? Theme.critical : Theme.textMuted
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: Theme.space1
                        Heading {
                            text: devices.deviceStatus === "verified" ? I18n.t("security.device_verified")
                                                                      : I18n.t("security.device_not_verified")
                        }
                        Caption {
                            text: devices.deviceStatus === "verified" ? I18n.t("security.your_device_is_cross_signed")
                                : devices.secretStorage === "no" ? I18n.t("security.set_up_cross_signing_to")
                                : I18n.t("security.enter_your_recovery_key_to")
                        }
                    }
                    Button {
                        objectName: "securityVerifyButton"
                        visible: devices.deviceStatus === "unverified" && devices.secretStorage !== "no" && !page.unlockOpen
                        text: I18n.t("verification.verify")
                        onClicked: page.unlockOpen = true
                    }
                    Button {
                        objectName: "securitySetupButton"
                        visible: devices.deviceStatus === "unverified" && devices.secretStorage === "no"
                        text: I18n.t("security.setup")
                        // In the main screen the key-creation panel; on its own, the dialog.
                        onClicked: page.navigation ? page.navigation.openInlinePanel("device-verification-setup")
                                                   : setupDialog.showReset()
                    }
                }
                Button {
                    objectName: "securityVerifyOther"
                    visible: devices.deviceStatus === "unverified" && devices.crossSigningReady && !!page.verification
                    kind: "secondary"
                    text: I18n.t("verification.verify_with_other_device")
                    onClicked: page.verification.verifyWithOtherDevices()
                }
                RecoveryKeyForm {
                    Layout.fillWidth: true
                    devicesPage: true
                    visible: page.unlockOpen
                    client: page.client
                    onVerified: {
                        devices.reload()
                        if (page.verification) page.verification.checkThisDevice()
                    }
                    onClosed: page.unlockOpen = false
                    onNewKeyRequested: {
                        page.unlockOpen = false
                        setupDialog.showReset()
                    }
                }
            }

            // This device.
            Heading { text: I18n.t("security.current_device_title") }
            Group {
                objectName: "currentDeviceGroup"
                Accessible.role: Accessible.Grouping
                Accessible.name: page.deviceName(devices.thisDevice) + ", " + I18n.t("security.this_device")
                DeviceRow {
                    Layout.fillWidth: true
                    device: devices.thisDevice
                    current: true
                    trust: devices.deviceStatus
                }
            }

            // The other devices.
            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.space2
                IconButton {
                    objectName: "otherDevicesToggle"
                    iconName: page.othersExpanded ? "chevron-down" : "chevron-right"
                    label: (page.othersExpanded ? I18n.t("common.collapse") : I18n.t("common.expand")) + " "
                           + I18n.t("security.other_devices_count", { count: page.otherCount })
                    onClicked: page.othersExpanded = !page.othersExpanded
                }
                Heading {
                    Layout.fillWidth: true
                    text: I18n.t("security.other_devices_count", { count: page.otherCount })
                }
                Button {
                    objectName: "devicesSelectAll"
                    visible: page.selected.length === 0 && page.otherCount > 0
                    kind: "ghost"
                    text: I18n.t("security.select_all")
                    onClicked: page.selected = devices.otherDevices.map(d => d.deviceId)
                }
                Button {
                    objectName: "devicesDeselect"
                    visible: page.selected.length > 0
                    kind: "ghost"
                    text: I18n.t("security.deselect")
                    onClicked: page.selected = []
                }
                Button {
                    objectName: "devicesLogoutSelected"
                    visible: page.selected.length > 0
                    kind: "danger"
                    text: I18n.t("security.log_out_count", { count: page.selected.length })
                    onClicked: logoutDialog.openFor(page.selected.slice(), "")
                }
            }
            Group {
                objectName: "otherDevicesGroup"
                visible: page.othersExpanded && page.otherCount > 0
                Accessible.role: Accessible.List
                Accessible.name: I18n.t("security.other_devices_count", { count: page.otherCount })
                Repeater {
                    model: devices.otherDevices
                    delegate: DeviceRow {
                        required property var modelData
                        Layout.fillWidth: true
                        device: modelData
                        trust: modelData.trust
                        selectable: true
                        checked: page.isSelected(modelData.deviceId)
                        verifying: page.verifyingDeviceId === modelData.deviceId
                        onToggled: page.toggle(modelData.deviceId)
                        onVerifyRequested: {
                            if (!page.verification) return
                            page.verifyingDeviceId = modelData.deviceId
                            page.verification.verifyOwnDevice(modelData.deviceId)
                        }
                        onLogoutRequested: logoutDialog.openFor([modelData.deviceId], page.deviceName(modelData))
                    }
                }
            }

            // What the recovery key and the passphrase are.
            Caption {
                objectName: "devicesKeyNote"
                text: I18n.t("security.recovery_key_note")
            }
        }
    }

    // One device: icon (green when verified, red when not, neutral when unknown), name with the
    // tag "Unverified" or "This device", ID and last activity; verify, rename and sign-out.
    component DeviceRow: Item {
        id: drow
        property var device: ({})
        property string trust: "unknown"
        property bool current: false
        property bool selectable: false
        property bool checked: false
        property bool verifying: false
        property bool renaming: false
        signal toggled()
        signal verifyRequested()
        signal logoutRequested()
        implicitHeight: Math.max(48, rowLayout.implicitHeight)
        Accessible.role: drow.selectable ? Accessible.CheckBox : Accessible.StaticText
        Accessible.name: page.deviceName(drow.device) + (!drow.current && drow.trust !== "verified" ? ", " + I18n.t("security.unverified") : "")
                         + ", " + I18n.t("security.last_seen_time", { time: drow.device.lastSeen || I18n.t("security.unknown") })
        Accessible.checkable: drow.selectable
        Accessible.checked: drow.checked
        MouseArea {
            anchors.fill: parent
            enabled: drow.selectable && !drow.renaming
            onClicked: drow.toggled()
        }
        RowLayout {
            id: rowLayout
            anchors.fill: parent
            spacing: Theme.space3
            CheckBox {
                visible: drow.selectable
                checked: drow.checked
                Accessible.name: I18n.t("security.select_device", { name: page.deviceName(drow.device) })
                onClicked: drow.toggled()
            }
            Icon {
                name: drow.device.phone ? "smartphone" : "monitor"
                size: 20
                color: drow.trust === "verified" ? Theme.success : drow.trust === "unverified" ? Theme.critical : Theme.textMuted
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                RowLayout {
                    visible: !drow.renaming
                    spacing: Theme.space2
                    Text {
                        text: page.deviceName(drow.device)
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        Layout.maximumWidth: 300
                        color: Theme.textPrimary
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontBody
                        font.weight: Theme.weightMedium
                    }
                    Tag {
                        visible: drow.current
                        text: I18n.t("security.this_device")
                        tone: Theme.accent
                    }
                    Tag {
                        // Unknown trust is no trust: the tag shows for it too.
                        visible: !drow.current && drow.trust !== "verified"
                        text: I18n.t("security.unverified")
                        tone: Theme.critical
                    }
                }
                TextField {
                    id: nameField
                    objectName: "deviceNameField"
                    visible: drow.renaming
                    Layout.fillWidth: true
                    placeholderText: I18n.t("security.device_name")
                    onAccepted: {
                        devices.rename(drow.device.deviceId, text)
                        drow.renaming = false
                    }
                    Keys.onEscapePressed: drow.renaming = false
                }
                Text {
                    text: (drow.device.deviceId || "") + " · " + I18n.t("security.last_seen_time", { time: drow.device.lastSeen || I18n.t("security.unknown") })
                    textFormat: Text.PlainText
                    color: Theme.textMuted
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontCaption
                }
            }
            IconButton {
                objectName: "deviceVerify"
                visible: !drow.current && drow.trust !== "verified"
                enabled: !drow.verifying
                iconName: "shield-check"
                label: I18n.t("verification.verify") + " " + page.deviceName(drow.device)
                onClicked: drow.verifyRequested()
            }
            IconButton {
                objectName: "deviceRename"
                iconName: "pencil"
                label: I18n.t("security.rename_device") + " " + page.deviceName(drow.device)
                onClicked: {
                    nameField.text = drow.device.displayName || ""
                    drow.renaming = true
                    nameField.forceFieldFocus()
                }
            }
            IconButton {
                objectName: "deviceLogout"
                visible: !drow.current
                iconName: "log-out"
                tone: "danger"
                label: I18n.t("security.log_out_device") + " " + page.deviceName(drow.device)
                onClicked: drow.logoutRequested()
            }
        }
    }

    // Sign-out of one or several devices; the password once the server asks for it.
    Popup {
        id: logoutDialog
        objectName: "logoutDeviceDialog"
        property var ids: []
        property string name: ""
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        focus: true
        padding: 0
        background: null
        closePolicy: devices.logoutBusy ? Popup.NoAutoClose : (Popup.CloseOnEscape | Popup.CloseOnPressOutside)
        function openFor(ids, name) {
            logoutDialog.ids = ids
            logoutDialog.name = name
            devices.resetLogout()
            logoutPassword.text = ""
            open()
        }
        function confirm() {
            if (devices.logoutBusy || (devices.logoutNeedsAuth && logoutPassword.text.length === 0)) return
            devices.logout(ids, logoutPassword.text)
        }
        onClosed: {
            logoutPassword.text = ""
            devices.resetLogout()
        }
        Connections {
            target: devices
            function onLogoutChanged() { if (devices.logoutNeedsAuth) logoutPassword.forceFieldFocus() }
        }
        contentItem: Dialog {
            title: logoutDialog.ids.length === 1 && logoutDialog.name.length > 0 ? I18n.t("security.log_out_device")
                 : I18n.t("security.log_out_devices", { count: logoutDialog.ids.length })
            message: devices.logoutNeedsAuth ? I18n.t("security.enter_your_password_to_confirm")
                   : logoutDialog.ids.length === 1 && logoutDialog.name.length > 0
                     ? I18n.t("security.log_out_device_confirm", { name: logoutDialog.name })
                     : I18n.t("security.log_out_selected_confirm", { count: logoutDialog.ids.length })
            detail: devices.logoutError
            detailCritical: true
            PasswordField {
                id: logoutPassword
                objectName: "logoutPassword"
                visible: devices.logoutNeedsAuth
                Layout.fillWidth: true
                placeholderText: I18n.t("recovery_key.password")
                onAccepted: logoutDialog.confirm()
            }
            buttons: [
                Button {
                    objectName: "logoutCancel"
                    kind: "secondary"
                    text: I18n.t("common.cancel")
                    enabled: !devices.logoutBusy
                    onClicked: logoutDialog.close()
                },
                Button {
                    objectName: "logoutConfirm"
                    kind: "danger"
                    text: I18n.t("security.logout")
                    busy: devices.logoutBusy
                    enabled: !devices.logoutBusy && (!devices.logoutNeedsAuth || logoutPassword.text.length > 0)
                    onClicked: logoutDialog.confirm()
                }
            ]
        }
    }
}
