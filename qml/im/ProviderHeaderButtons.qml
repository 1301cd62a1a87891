// One group of provider buttons in the chat header: the header actions (round, 36 px) or the
// inline-panel buttons of one position. Each shows its icon with its label as accessible name;
// nothing is drawn when there are none.
import QtQuick
import kit

Row {
    id: group
    // [{id, appId, icon, label | title, compact}]
    property var entries: []
    property bool round: false
    // The key of the open compact panel ("app/panel"), drawn pressed.
    property string openPanel: ""
    signal activated(var entry)
    spacing: Theme.space1
    visible: entries.length > 0

    Repeater {
        model: group.entries
        delegate: IconButton {
            required property var modelData
            objectName: "provider:" + modelData.appId + "/" + modelData.id
            size: group.round ? 36 : 32
            round: group.round
            iconName: modelData.icon
            label: modelData.label || modelData.title || ""
            checked: !!modelData.compact && group.openPanel === modelData.appId + "/" + modelData.id
            onClicked: group.activated(modelData)
        }
    }
}
