// The frame of one user-interactive authentication stage: a full-window layer with
// "Step n/m" and a pill-shaped cancel button. Escape does not close it.
import QtQuick
import QtQuick.Layouts
import Halvion 1.0
import kit

Overlay {
    id: root
    property int current: 1
    property int total: 1
    signal cancelled()

    RowLayout {
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: Theme.space4
        Text {
            text: I18n.t("auth.uia_step", { current: root.current, total: root.total })
            color: Theme.colorOnAccent
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            font.weight: Theme.weightMedium
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Item { Layout.fillWidth: true }
        IconButton {
            id: cancel
            iconName: "x"
            label: I18n.t("common.cancel")
            tone: "danger"
            size: 32
            background: Rectangle {
                radius: height / 2
                color: cancel.hovered ? Qt.lighter(Theme.bgElevated, 1.2) : Theme.bgElevated
                border.width: 1
                border.color: Theme.critical
                FocusRing { target: cancel; targetRadius: height / 2 }
            }
            onClicked: root.cancelled()
        }
    }
}
