// Full-window start-up layout: product mark (80 px), the name, and an area (at least 88 px
// high, at most 448 px wide) that holds a spinner with status text or an error dialog.
import QtQuick
import QtQuick.Layouts

Rectangle {
    id: root
    color: Theme.bgApp
    default property alias content: slot.data
    Accessible.role: Accessible.Pane
    Accessible.name: "Halvion"

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(448, root.width - 2 * Theme.space6)
        spacing: Theme.space4

        ProductMark { Layout.alignment: Qt.AlignHCenter; size: 80 }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: "Halvion"
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontPage
            font.weight: Theme.weightSemibold
        }
        Item {
            id: slot
            Layout.fillWidth: true
            Layout.minimumHeight: 88
            Layout.preferredHeight: Math.max(88, childrenRect.height)
        }
    }
}
