// A row of two to five mutually exclusive options (theme: System / Light / Dark).
// `model` is a list of strings or of { text, icon } objects. Tab focuses the control as one
// stop; Left/Right (and Home/End) move the choice.
// An Item, not a templated Control: a Control puts its own accessible role over the tab list.
import QtQuick

Item {
    id: control
    property var model: []
    property int currentIndex: 0
    property string accessibleName
    // Icons only (a narrow bar); the segments keep their texts as accessible names.
    property bool iconOnly: false
    signal activated(int index)

    readonly property int count: model ? model.length : 0
    implicitHeight: 32
    implicitWidth: row.implicitWidth + 4
    activeFocusOnTab: true
    // The focus ring shows for keyboard focus only, as on the templated controls.
    property bool pointerFocus: false
    readonly property bool visualFocus: activeFocus && !pointerFocus
    onActiveFocusChanged: if (!activeFocus) pointerFocus = false
    // One Tab stop that switches between views: a tab list, each segment a tab.
    Accessible.role: Accessible.PageTabList
    Accessible.name: accessibleName
    Accessible.description: textAt(currentIndex)

    function textAt(i) { const m = model[i]; return typeof m === "string" ? m : (m.text || "") }
    function iconAt(i) { const m = model[i]; return typeof m === "string" ? "" : (m.icon || "") }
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

    Rectangle {
        id: track
        anchors.fill: parent
        radius: Theme.radiusInput + 2
        color: Theme.bgApp
        border.width: 1
        border.color: Theme.border

        Rectangle {
            id: thumb
            readonly property Item current: repeater.count > control.currentIndex ? repeater.itemAt(control.currentIndex) : null
            x: current ? row.x + current.x : 0
            y: 2
            width: current ? current.width : 0
            height: parent.height - 4
            radius: Theme.radiusInput
            color: Theme.dark ? Theme.bgSelected : Theme.bgSurface
            border.width: Theme.dark ? 0 : 1
            border.color: Theme.border
            Behavior on x { NumberAnimation { duration: Theme.motionNormal; easing.type: Easing.OutCubic } }
            Behavior on width { NumberAnimation { duration: Theme.motionNormal; easing.type: Easing.OutCubic } }
        }

        Row {
            id: row
            x: 2
            height: parent.height
            Repeater {
                id: repeater
                model: control.count
                delegate: Item {
                    id: segment
                    required property int index
                    readonly property bool selected: index === control.currentIndex
                    width: control.iconOnly ? Math.max(40, content.implicitWidth + 2 * Theme.space2)
                                            : Math.max(64, content.implicitWidth + 2 * Theme.space3)
                    height: row.height
                    Accessible.role: Accessible.PageTab
                    Accessible.name: control.textAt(index)
                    Accessible.selectable: true
                    Accessible.selected: selected
                    Accessible.onPressAction: control.choose(index)

                    Row {
                        id: content
                        anchors.centerIn: parent
                        spacing: Theme.space1 + 2
                        Icon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: control.iconAt(segment.index)
                            visible: name.length > 0
                            size: 16
                            color: segment.selected ? Theme.textPrimary : Theme.textSecondary
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            visible: !control.iconOnly || control.iconAt(segment.index).length === 0
                            text: control.textAt(segment.index)
                            color: segment.selected ? Theme.textPrimary : (hover.hovered ? Theme.textPrimary : Theme.textSecondary)
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSecondary
                            font.weight: segment.selected ? Theme.weightSemibold : Theme.weightMedium
                        }
                    }
                    HoverHandler { id: hover }
                    TapHandler { onTapped: { control.pointerFocus = true; control.forceActiveFocus(Qt.MouseFocusReason); control.choose(segment.index) } }
                }
            }
        }
    }
    FocusRing { target: control; targetRadius: Theme.radiusInput + 2 }
}
