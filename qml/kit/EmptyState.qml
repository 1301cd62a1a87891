// What a list or pane shows when it has nothing: an icon in a soft circle, a title and a
// hint; children (a Button) go below.
import QtQuick
import QtQuick.Layouts

ColumnLayout {
    id: empty
    property string iconName: "info"
    property string title
    property string hint
    default property alias actions: actionSlot.data

    spacing: Theme.space3
    width: Math.min(360, parent ? parent.width - 2 * Theme.space6 : 360)
    Accessible.role: Accessible.StaticText
    Accessible.name: hint.length > 0 ? title + ". " + hint : title

    Rectangle {
        Layout.alignment: Qt.AlignHCenter
        Layout.bottomMargin: Theme.space1
        width: 64
        height: 64
        radius: 32
        color: Theme.bgHover
        Icon {
            anchors.centerIn: parent
            name: empty.iconName
            size: 28
            color: Theme.textSecondary
        }
    }
    Text {
        Layout.fillWidth: true
        text: empty.title
        visible: text.length > 0
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        color: Theme.textPrimary
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontTitle
        font.weight: Theme.weightSemibold
    }
    Text {
        Layout.fillWidth: true
        text: empty.hint
        visible: text.length > 0
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        color: Theme.textSecondary
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSecondary
        lineHeight: Theme.lineHeightBody
    }
    Item {
        id: actionSlot
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: Theme.space1
        implicitWidth: childrenRect.width
        implicitHeight: childrenRect.height
        visible: children.length > 0
    }
}
