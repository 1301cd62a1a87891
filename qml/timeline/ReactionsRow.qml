// Reaction chips in first-seen order: the emotion icon or the key, and the count; the user's
// own keys highlighted. Click toggles the user's reaction; a double click opens who reacted and
// leaves the reaction as it was (the single click waits out the double-click interval).
import QtQuick
import Halvion 1.0
import kit

Flow {
    id: row
    property var chips: []
    signal toggled(string key)
    signal viewRequested(string key)
    spacing: Theme.space1
    Accessible.role: Accessible.ToolBar
    Accessible.name: I18n.t("message.reactions")
    Repeater {
        model: row.chips
        delegate: Rectangle {
            id: chip
            required property var modelData
            height: 24
            width: chipRow.width + 2 * Theme.space2
            radius: 12
            color: modelData.mine ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.22) : Theme.bgHover
            border.color: modelData.mine ? Theme.accent : Theme.border
            Row {
                id: chipRow
                anchors.centerIn: parent
                spacing: Theme.space1
                Image {
                    visible: chip.modelData.emotion.length > 0
                    anchors.verticalCenter: parent.verticalCenter
                    source: visible ? "image://icon/emotion-" + chip.modelData.emotion + "?color=" + encodeURIComponent(Theme.textPrimary) : ""
                    sourceSize.width: 14
                    sourceSize.height: 14
                }
                Text {
                    visible: chip.modelData.emotion.length === 0
                    anchors.verticalCenter: parent.verticalCenter
                    text: chip.modelData.key
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.fontSecondary
                    color: Theme.textPrimary
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: chip.modelData.count
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontCaption
                    color: Theme.textSecondary
                }
            }
            Timer {
                id: singleClick
                interval: Qt.styleHints.mouseDoubleClickInterval
                onTriggered: row.toggled(chip.modelData.key)
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: singleClick.restart()
                onDoubleClicked: {
                    singleClick.stop()
                    row.viewRequested(chip.modelData.key)
                }
            }
            Accessible.role: Accessible.Button
            Accessible.name: (chip.modelData.emotion || chip.modelData.key) + " " + chip.modelData.count
        }
    }
}
