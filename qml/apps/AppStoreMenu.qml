// The sidebar's store categories: "Halvion Apps" (all, the sum of the counts) first, then the
// catalogue's categories with their counts (shown above 0). The chosen row is highlighted;
// choosing "all" clears the category.
import QtQuick
import QtQuick.Layouts
import kit
import Halvion 1.0

ColumnLayout {
    id: menu
    required property AppsSection section
    property string selectedCategory
    signal categoryChosen(string category)

    spacing: Theme.space2

    Spinner {
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: Theme.space6
        visible: menu.section.loading
    }
    ColumnLayout {
        Layout.fillWidth: true
        visible: !menu.section.loading && menu.section.error !== ""
        spacing: Theme.space2
        Text {
            Layout.fillWidth: true
            text: I18n.t("appstore.error_loading")
            color: Theme.critical
            horizontalAlignment: Text.AlignHCenter
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
        Button {
            Layout.alignment: Qt.AlignHCenter
            kind: "secondary"
            text: I18n.t("common.retry")
            onClicked: menu.section.refresh()
        }
    }
    ListView {
        id: rows
        objectName: "storeCategoryMenu"
        Layout.fillWidth: true
        Layout.fillHeight: true
        visible: !menu.section.loading && menu.section.error === ""
        clip: true
        spacing: 2
        model: menu.section.menuRows
        Accessible.role: Accessible.List
        Accessible.name: I18n.t("appstore.categories")
        delegate: Rectangle {
            id: row
            required property var modelData
            readonly property bool selected: modelData.id === menu.selectedCategory
            width: rows.width
            height: 40
            radius: Theme.radiusCard
            color: selected ? Theme.bgSelected : hover.hovered ? Theme.bgHover : "transparent"
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: modelData.name
            Accessible.selected: selected
            Accessible.onPressAction: menu.categoryChosen(row.modelData.id)
            Keys.onReturnPressed: menu.categoryChosen(row.modelData.id)
            Keys.onSpacePressed: menu.categoryChosen(row.modelData.id)

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: Theme.space3
                anchors.rightMargin: Theme.space3
                spacing: Theme.space3
                Icon { name: row.modelData.icon; size: 18; color: row.selected ? Theme.accent : Theme.textSecondary }
                Text {
                    Layout.fillWidth: true
                    text: row.modelData.name
                    elide: Text.ElideRight
                    color: Theme.textPrimary
                    font.pixelSize: Theme.fontBody
                    font.weight: row.selected ? Font.DemiBold : Font.Normal
                }
                Text {
                    visible: row.modelData.count > 0
                    text: row.modelData.count
                    color: Theme.textMuted
                    font.pixelSize: Theme.fontCaption
                }
            }
            HoverHandler { id: hover }
            TapHandler { onTapped: menu.categoryChosen(row.modelData.id) }
            FocusRing { target: row; targetRadius: Theme.radiusCard }
        }
    }
}
