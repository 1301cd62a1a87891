// "My QR Code": the profile link as a QR code with the scan hint, "Copy Link" and "Save" (a
// PNG at three times the size). The copy rows live on the "Share Profile" page.
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Halvion 1.0
import kit

Popup {
    id: popup
    property string userId
    property string userName
    readonly property alias profile: ownProfile

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    padding: 0
    background: null
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onOpened: copyLink.forceActiveFocus()

    OwnProfileState {
        id: ownProfile
        userId: popup.userId
        displayName: popup.userName
    }
    FileDialog {
        id: saveDialog
        objectName: "qrSaveDialog"
        fileMode: FileDialog.SaveFile
        title: I18n.t("profile.save")
        currentFile: "file:///" + ownProfile.fileName
        nameFilters: ["PNG (*.png)"]
        onAccepted: ownProfile.saveQrCode(selectedFile)
    }

    contentItem: Dialog {
        objectName: "profileQrDialog"
        title: I18n.t("profile.my_qr_code")
        message: I18n.t("profile.scan_this_qr_code_to")
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Theme.space3
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 200 + 2 * Theme.space3
                implicitHeight: 200 + 2 * Theme.space3
                radius: Theme.radiusCard
                color: "white"
                Image {
                    objectName: "profileQrImage"
                    anchors.centerIn: parent
                    width: 200
                    height: 200
                    smooth: false
                    source: ownProfile.qrSource
                    Accessible.role: Accessible.Graphic
                    Accessible.name: I18n.t("profile.my_qr_code")
                    Accessible.description: ownProfile.profileLink
                }
            }
        }
        buttons: [
            Button {
                objectName: "qrSave"
                kind: "secondary"
                text: I18n.t("profile.save")
                onClicked: saveDialog.open()
            },
            Button {
                id: copyLink
                objectName: "qrCopyLink"
                kind: "primary"
                text: I18n.t("profile.copy_link")
                onClicked: ownProfile.copyText(ownProfile.profileLink)
            }
        ]
    }
}
