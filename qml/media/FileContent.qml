// A file attachment: its name and a save button. Files are saved only where the user chooses
// in the system dialog, and never opened by the program.
import QtQuick
import QtQuick.Dialogs
import Halvion 1.0
import kit

Rectangle {
    id: box
    property MediaLoader loader
    property string body: ""
    implicitWidth: 260
    implicitHeight: 52
    radius: Theme.radiusInput
    color: Theme.bgApp
    border.color: Theme.border

    Row {
        anchors.fill: parent
        anchors.margins: Theme.space3
        spacing: Theme.space3
        Icon { anchors.verticalCenter: parent.verticalCenter; name: "file"; size: 20; color: Theme.textSecondary }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            width: box.width - 20 - 32 - Theme.space3 * 4
            text: box.body || I18n.t("message.attachment")
            textFormat: Text.PlainText
            elide: Text.ElideMiddle
            color: Theme.textPrimary
            font.pixelSize: Theme.fontSecondary
        }
        IconButton {
            anchors.verticalCenter: parent.verticalCenter
            iconName: "download"
            label: I18n.t("media.download")
            enabled: !!box.loader && box.loader.status === "ready"
            onClicked: saveDialog.open()
        }
    }

    FileDialog {
        id: saveDialog
        fileMode: FileDialog.SaveFile
        currentFile: "file:///" + (box.body || "download")
        onAccepted: box.loader.saveTo(selectedFile)
    }
}
