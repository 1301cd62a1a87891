// The frame of a side panel: a 56 px header with an optional back button, the title and a
// close button, then the content. Escape goes back one step, or closes at the first step.
import QtQuick
import QtQuick.Layouts
import Halvion 1.0

FocusScope {
    id: panel
    property string title
    // An icon before the title ("" for none).
    property string iconName: ""
    property bool canGoBack: false
    property bool closable: true
    default property alias content: body.data
    // Extra header buttons (IconButtons) placed left of the close button.
    property alias actions: actionRow.data
    signal backRequested()
    signal closeRequested()

    implicitWidth: 360
    implicitHeight: 480
    Accessible.role: Accessible.Pane
    Accessible.name: title

    Keys.onEscapePressed: (event) => {
        if (canGoBack) backRequested()
        else if (closable) closeRequested()
        else { event.accepted = false; return }
        event.accepted = true
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.bgSurface
    }

    Rectangle {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        height: 56
        color: Theme.bgSurface
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: panel.canGoBack ? Theme.space2 : Theme.space4
            anchors.rightMargin: Theme.space2
            spacing: Theme.space1
            IconButton {
                visible: panel.canGoBack
                iconName: "arrow-left"
                label: I18n.t("common.back")
                onClicked: panel.backRequested()
            }
            Icon {
                visible: panel.iconName.length > 0
                name: panel.iconName
                size: 18
                Layout.rightMargin: Theme.space1
            }
            Text {
                Layout.fillWidth: true
                text: panel.title
                color: Theme.textPrimary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontTitle
                font.weight: Theme.weightSemibold
                elide: Text.ElideRight
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Row { id: actionRow; spacing: Theme.space1 }
            IconButton {
                visible: panel.closable
                iconName: "x"
                label: I18n.t("common.close")
                onClicked: panel.closeRequested()
            }
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.border
        }
    }

    Item {
        id: body
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
    }
}
