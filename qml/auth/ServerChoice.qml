// The server radio group ("Sign in to"): arrow keys move the choice, Tab leaves the group.
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Halvion 1.0
import kit

ColumnLayout {
    id: root
    property var servers: []
    property string selected
    signal chosen(string server)
    spacing: Theme.space2
    Accessible.role: Accessible.Grouping
    Accessible.name: I18n.t("auth.server_choice_legend")

    AuthText { text: I18n.t("auth.server_choice_legend"); font.weight: Theme.weightMedium }

    Repeater {
        model: root.servers
        T.RadioButton {
            id: radio
            required property string modelData
            required property int index
            Layout.fillWidth: true
            implicitHeight: 36
            checked: modelData === root.selected
            text: modelData
            focusPolicy: Qt.StrongFocus
            activeFocusOnTab: checked
            hoverEnabled: true
            Accessible.role: Accessible.RadioButton
            Accessible.name: text
            Accessible.checked: checked
            onClicked: root.chosen(modelData)
            Keys.onDownPressed: root.move(index, 1)
            Keys.onRightPressed: root.move(index, 1)
            Keys.onUpPressed: root.move(index, -1)
            Keys.onLeftPressed: root.move(index, -1)
            indicator: Rectangle {
                x: Theme.space3
                anchors.verticalCenter: parent.verticalCenter
                width: 16; height: 16; radius: 8
                color: "transparent"
                border.width: 2
                border.color: radio.checked ? Theme.accent : Theme.textMuted
                Rectangle {
                    anchors.centerIn: parent
                    width: 8; height: 8; radius: 4
                    color: Theme.accent
                    visible: radio.checked
                }
            }
            contentItem: Text {
                leftPadding: Theme.space3 + 16 + Theme.space2
                text: radio.text
                color: Theme.textPrimary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                radius: Theme.radiusInput
                color: radio.hovered ? Theme.bgHover : "transparent"
                border.width: 1
                border.color: radio.checked ? Theme.accent : Theme.border
                FocusRing { target: radio; targetRadius: Theme.radiusInput }
            }
        }
    }

    function move(from, step) {
        const n = servers.length
        const to = (from + step + n) % n
        chosen(servers[to])
        const item = children[to + 1]
        if (item)
            item.forceActiveFocus(Qt.TabFocusReason)
    }
}
