// The "create-folder" panel: name, optional icon, colour (default green), the store's refusal
// when there is one, Cancel and Create (disabled while the name is blank). `parentId` makes a
// subfolder.
import QtQuick
import QtQuick.Layouts
import Halvion 1.0
import kit

FocusScope {
    id: content
    property FoldersStore folders
    property string parentId
    // The new folder's ID; then the panel is done.
    signal created(string folderId)
    signal done()

    readonly property bool canCreate: nameField.text.trim().length > 0

    function submit() {
        if (!canCreate || !folders) return
        const id = folders.createFolder(nameField.text.trim(), parentId, picker.icon, picker.color)
        if (!id) return // refused: the store's error shows below
        folders.forceSave()
        created(id)
        done()
    }
    Component.onCompleted: nameField.forceFieldFocus()

    Flickable {
        anchors.fill: parent
        contentHeight: form.implicitHeight + 2 * Theme.space6
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ColumnLayout {
            id: form
            x: Theme.space6
            y: Theme.space6
            width: Math.min(content.width - 2 * Theme.space6, 480)
            spacing: Theme.space4
            TextField {
                id: nameField
                field.objectName: "folderName"
                Layout.fillWidth: true
                label: I18n.t("common.name")
                placeholderText: I18n.t("folders.folder_name_placeholder")
                onAccepted: content.submit()
            }
            FolderStylePicker {
                id: picker
                Layout.fillWidth: true
            }
            Text {
                objectName: "folderError"
                Layout.fillWidth: true
                visible: !!content.folders && content.folders.error.length > 0
                text: content.folders ? content.folders.error : ""
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                color: Theme.critical
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSecondary
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: Theme.space2
                Button {
                    kind: "secondary"
                    text: I18n.t("common.cancel")
                    onClicked: content.done()
                }
                Button {
                    objectName: "createFolderSubmit"
                    text: I18n.t("common.create")
                    enabled: content.canCreate
                    onClicked: content.submit()
                }
            }
        }
    }
}
