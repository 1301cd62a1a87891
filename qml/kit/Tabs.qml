// A row of tabs with an accent underline under the current one. `model` is a list of strings
// or of { text, icon, count } objects (count shows a Badge). One Tab stop; Left/Right,
// Home/End move between tabs.
import QtQuick
import QtQuick.Templates as T

T.Control {
    id: control
    property var model: []
    property int currentIndex: 0
    property string accessibleName
    signal activated(int index)

    readonly property int count: model ? model.length : 0
    implicitHeight: 40
    implicitWidth: row.implicitWidth
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    Accessible.role: Accessible.PageTabList
    Accessible.name: accessibleName

    function entry(i) { const m = model[i]; return typeof m === "string" ? { text: m } : m }
    function choose(i) {
        if (i < 0 || i >= count || i === currentIndex) return
        currentIndex = i
        activated(i)
    }

    Keys.onLeftPressed: choose(currentIndex - 1)
    Keys.onRightPressed: choose(currentIndex + 1)
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Home) { choose(0); event.accepted = true }
        else if (event.key === Qt.Key_End) { choose(count - 1); event.accepted = true }
    }

    background: Item {
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: Theme.border
        }
        Row {
            id: row
            height: parent.height
            spacing: Theme.space1
            Repeater {
                id: repeater
                model: control.count
                delegate: Item {
                    id: tab
                    required property int index
                    readonly property var info: control.entry(index)
                    readonly property bool selected: index === control.currentIndex
                    width: content.implicitWidth + 2 * Theme.space3
                    height: row.height
                    Accessible.role: Accessible.PageTab
                    Accessible.name: info.text || ""
                    Accessible.selectable: true
                    Accessible.selected: selected
                    Accessible.onPressAction: control.choose(index)

                    Rectangle {
                        anchors.fill: parent
                        anchors.topMargin: 4
                        anchors.bottomMargin: 4
                        radius: Theme.radiusInput
                        color: hover.hovered && !tab.selected ? Theme.bgHover : "transparent"
                        Behavior on color { ColorAnimation { duration: Theme.motionFast; easing.type: Easing.OutCubic } }
                    }
                    Row {
                        id: content
                        anchors.centerIn: parent
                        spacing: Theme.space2
                        Icon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: tab.info.icon || ""
                            visible: name.length > 0
                            size: 16
                            color: tab.selected ? Theme.accent : Theme.textSecondary
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: tab.info.text || ""
                            color: tab.selected || hover.hovered ? Theme.textPrimary : Theme.textSecondary
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontBody
                            font.weight: tab.selected ? Theme.weightSemibold : Theme.weightMedium
                        }
                        Badge {
                            anchors.verticalCenter: parent.verticalCenter
                            count: tab.info.count || 0
                        }
                    }
                    HoverHandler { id: hover }
                    TapHandler { onTapped: { control.forceActiveFocus(Qt.MouseFocusReason); control.choose(tab.index) } }
                }
            }
        }
        Rectangle {
            id: underline
            readonly property Item current: repeater.count > control.currentIndex ? repeater.itemAt(control.currentIndex) : null
            anchors.bottom: parent.bottom
            x: current ? current.x + Theme.space2 : 0
            width: current ? current.width - 2 * Theme.space2 : 0
            height: 2
            radius: 1
            color: Theme.accent
            Behavior on x { NumberAnimation { duration: Theme.motionNormal; easing.type: Easing.OutCubic } }
            Behavior on width { NumberAnimation { duration: Theme.motionNormal; easing.type: Easing.OutCubic } }
        }
    }
    FocusRing { target: control; targetRadius: Theme.radiusInput }
}
