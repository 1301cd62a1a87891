// The profile editor: the picture (an image of at most 5 MiB, uploaded when picked), the
// display name (saved with Save, which is off while unchanged) and the user ID.
import QtQuick
import QtQuick.Layouts
import QtQuick.Dialogs
import kit
import Halvion 1.0

SettingsPage {
    id: page
    property AccountSettings account
    title: I18n.t("profile.edit_profile")
    // The server's name; the field starts with it and follows it until the user types. Taken
    // on the account's signal, not by a binding: canSave reads both.
    property string startName
    property bool edited: false
    function takeServerName() {
        startName = account ? account.displayName : ""
        if (!edited) nameField.text = startName
    }
    Component.onCompleted: takeServerName()
    onAccountChanged: takeServerName()
    readonly property bool saving: !!account && account.savingName
    readonly property string typedName: nameField.text.trim()
    readonly property bool canSave: !!account && !saving && typedName !== startName

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.space4
        Item {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 96
            implicitHeight: 96
            Avatar {
                objectName: "profileAvatar"
                anchors.fill: parent
                size: 96
                name: page.account && page.account.displayName.length > 0 ? page.account.displayName : (page.account ? page.account.userId : "")
                seed: page.account ? page.account.userId : ""
                source: page.account ? page.account.avatarUrl : ""
            }
            IconButton {
                objectName: "changeAvatar"
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                size: 32
                iconName: "image"
                label: I18n.t("settings.change_avatar")
                enabled: !!page.account && !page.account.uploadingAvatar
                onClicked: picker.open()
                Rectangle {
                    z: -1
                    anchors.fill: parent
                    radius: width / 2
                    color: Theme.bgElevated
                    border.width: 1
                    border.color: Theme.border
                }
            }
            Spinner {
                anchors.centerIn: parent
                visible: !!page.account && page.account.uploadingAvatar
            }
        }
        TextField {
            id: nameField
            objectName: "displayNameField"
            Layout.fillWidth: true
            label: I18n.t("settings.display_name")
            placeholderText: I18n.t("settings.your_name")
            onAccepted: save.clicked()
        }
        TextField {
            Layout.fillWidth: true
            label: I18n.t("settings.user_id")
            readOnly: true
            text: page.account ? page.account.userId : ""
        }
        Button {
            id: save
            objectName: "saveProfile"
            Layout.alignment: Qt.AlignRight
            kind: "primary"
            text: page.saving ? I18n.t("settings.saving") : I18n.t("settings.save")
            Accessible.name: I18n.t("settings.save")
            enabled: page.canSave
            onClicked: {
                if (!page.canSave) return
                page.account.saveDisplayName(page.typedName)
            }
        }
    }
    Connections {
        target: nameField.field
        function onTextEdited() { page.edited = true }
    }
    Connections {
        target: page.account
        function onProfileChanged() { page.takeServerName() }
    }

    FileDialog {
        id: picker
        objectName: "avatarPicker"
        fileMode: FileDialog.OpenFile
        nameFilters: [I18n.t("settings.image_files") + " (*.png *.jpg *.jpeg *.gif *.webp)"]
        onAccepted: if (page.account) page.account.uploadAvatar(selectedFile)
    }
}
