// The "edit-folder" panel in mode "rename" (the name), "style" (icon and colour) or "both".
// Save writes only what differs from the folder (a cleared icon clears it) and closes the panel
// either way; a folder that no longer exists says so.
import QtQuick
import QtQuick.Layouts
import Halvion 1.0
import kit

FocusScope {
    id: content
    property FoldersStore folders
    property string folderId
    property string mode: "both"
    signal done()

    property var folder: folders ? folders.getFolderById(folderId) : ({})
    Connections {
        target: content.folders
        // Deleted or changed elsewhere (another device) while the panel is open.
        function onChanged() { content.folder = content.folders.getFolderById(content.folderId) }
    }
    readonly property bool exists: !!folder.id
    readonly property bool showName: mode === "rename" || mode === "both"
    readonly property bool showStyle: mode === "style" || mode === "both"
    // The earlier default blue and a missing colour show as the default green.
    function shownColor(c) { return !c || c.toLowerCase() === "#3390ec" ? "#34c759" : c }

    function save() {
        if (!exists) { done(); return }
        const changes = {}
        if (showName) {
            const name = nameField.text.trim()
            if (name.length === 0) return
            if (name !== folder.name) changes.name = name
        }
        if (showStyle) {
            if (picker.icon !== (folder.icon || "")) changes.icon = picker.icon
            if (picker.color !== shownColor(folder.color)) changes.color = picker.color
        }
        if (Object.keys(changes).length > 0) {
            folders.updateFolder(folderId, changes)
            folders.forceSave()
        }
        done()
    }
    Component.onCompleted: {
        nameField.text = folder.name || ""
        picker.icon = folder.icon || ""
        picker.color = shownColor(folder.color)
        if (showName) nameField.forceFieldFocus()
    }

    Text {
        visible: !content.exists
        anchors.centerIn: parent
        text: I18n.t("folders.not_found")
        color: Theme.textSecondary
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontBody
    }
    Flickable {
        visible: content.exists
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
            FolderAvatar {
                visible: content.showStyle
                size: 64
                icon: picker.icon
                color: picker.color
                avatarUrl: content.folder.avatarUrl || ""
                name: nameField.text
            }
            TextField {
                id: nameField
                field.objectName: "folderName"
                visible: content.showName
                Layout.fillWidth: true
                label: I18n.t("common.name")
                placeholderText: I18n.t("folders.folder_name_placeholder")
                onAccepted: content.save()
            }
            FolderStylePicker {
                id: picker
                visible: content.showStyle
                Layout.fillWidth: true
                iconsEnabled: !(content.folder.avatarUrl)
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
                    objectName: "editFolderSave"
                    text: I18n.t("common.save")
                    enabled: !content.showName || nameField.text.trim().length > 0
                    onClicked: content.save()
                }
            }
        }
    }
}
