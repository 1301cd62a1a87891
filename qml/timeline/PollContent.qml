// A poll as received: question, answers with counts, percentages and bars once anyone voted;
// answers are disabled after the user's own vote.
import QtQuick
import Halvion 1.0
import kit

Column {
    id: poll
    property var poll: ({})
    signal vote(string answerId)
    spacing: Theme.space2
    Text {
        width: parent.width
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: poll.poll.question || ""
        color: Theme.textPrimary
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontBody
        font.weight: Theme.weightSemibold
    }
    Repeater {
        model: poll.poll.answers || []
        delegate: Rectangle {
            id: answer
            required property var modelData
            width: poll.width
            height: 32
            radius: Theme.radiusInput
            color: Theme.bgHover
            border.color: modelData.mine ? Theme.accent : Theme.border
            Rectangle {
                visible: poll.poll.total > 0
                width: parent.width * answer.modelData.percent / 100
                height: parent.height
                radius: parent.radius
                color: Theme.accent
                opacity: answer.modelData.mine ? 0.35 : 0.15
            }
            Row {
                anchors.verticalCenter: parent.verticalCenter
                x: Theme.space2
                spacing: Theme.space2
                Icon { name: answer.modelData.mine ? "circle-check" : "circle"; size: 16; color: answer.modelData.mine ? Theme.accent : Theme.textMuted; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    text: answer.modelData.text + (poll.poll.total > 0 ? "  " + answer.modelData.count + " (" + answer.modelData.percent + "%)" : "")
                    textFormat: Text.PlainText
                    color: Theme.textPrimary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSecondary
                }
            }
            MouseArea {
                anchors.fill: parent
                enabled: !poll.poll.voted
                cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                onClicked: poll.vote(answer.modelData.id)
            }
            Accessible.role: Accessible.Button
            Accessible.name: modelData.text
        }
    }
    Text {
        text: poll.poll.footer || ""
        color: Theme.textMuted
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontCaption
    }
}
