// A dialog card (at most 448 px wide): title, optional message and detail, and a row of
// buttons placed by the view (`buttons`). Used inside SplashScreen and as a modal popup body.
// Texts are plain text, never markup.
import QtQuick
import QtQuick.Layouts

Rectangle {
    id: root
    property string title
    property string message
    // Secondary text, e.g. the error of a failed load; `detailCritical` shows it in red.
    property string detail
    property bool detailCritical: false
    default property alias body: bodySlot.data
    property alias buttons: buttonRow.data

    implicitWidth: 448
    implicitHeight: column.implicitHeight + 2 * Theme.space6
    width: parent ? Math.min(448, parent.width) : 448
    radius: Theme.radiusCard
    color: Theme.bgElevated
    border.width: Theme.elevatedBorder ? 1 : 0
    border.color: Theme.border
    Accessible.role: Accessible.Dialog
    // A dialog with only a message is named by it.
    Accessible.name: title.length > 0 ? title : message
    Accessible.description: title.length > 0 ? message : detail

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: Theme.space6
        spacing: Theme.space3

        Text {
            Layout.fillWidth: true
            visible: root.title.length > 0
            text: root.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontTitle
            font.weight: Theme.weightSemibold
        }
        Text {
            Layout.fillWidth: true
            visible: root.message.length > 0
            text: root.message
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textSecondary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            lineHeight: Theme.lineHeightBody
        }
        Text {
            Layout.fillWidth: true
            visible: root.detail.length > 0
            text: root.detail
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: root.detailCritical ? Theme.critical : Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSecondary
        }
        ColumnLayout {
            id: bodySlot
            Layout.fillWidth: true
            visible: children.length > 0
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: Theme.space2
            visible: buttonRow.children.length > 0
            Item { Layout.fillWidth: true }
            // Buttons keep their order, aligned to the right edge.
            Row {
                id: buttonRow
                spacing: Theme.space2
            }
        }
    }
}
