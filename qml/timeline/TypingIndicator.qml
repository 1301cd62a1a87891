// "Anna is typing" with three dots pulsing in a 1.4 s cycle (0, 0.2 and 0.4 s apart).
import QtQuick
import Halvion 1.0
import kit

Row {
    id: typing
    property string text: ""
    visible: text.length > 0
    spacing: Theme.space2
    height: visible ? 20 : 0
    Row {
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3
        Repeater {
            model: 3
            delegate: Rectangle {
                required property int index
                width: 5; height: 5; radius: 2.5
                color: Theme.textMuted
                opacity: 0.3
                SequentialAnimation on opacity {
                    running: typing.visible
                    loops: Animation.Infinite
                    PauseAnimation { duration: index * 200 }
                    NumberAnimation { from: 0.3; to: 1; duration: 350 }
                    NumberAnimation { from: 1; to: 0.3; duration: 350 }
                    PauseAnimation { duration: 700 - index * 200 }
                }
            }
        }
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: typing.text
        textFormat: Text.PlainText
        color: Theme.textSecondary
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontCaption
    }
}
