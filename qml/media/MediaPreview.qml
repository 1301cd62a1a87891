// Developer preview of the composer and the media viewer (--media-preview composer|viewer),
// with sample content and no account, for visual checks.
import QtQuick
import QtQuick.Controls
import Halvion 1.0
import kit
import composer

ApplicationWindow {
    id: window
    property string mode: "composer"
    property string startThemeId: ""
    property url sampleImage: ""
    width: 1100
    height: 720
    visible: true
    title: "Halvion"
    color: Theme.bgApp

    Component.onCompleted: {
        if (startThemeId !== "") Theme.themeId = startThemeId
        sender.replyToTarget("$sample", "@mira:halvion.example",
                             "Could you send the floor plan before Friday?\nThe old one is out of date.")
        sender.messageText = "Here it is - **the new layout** with the kitchen moved."
        if (mode === "viewer")
            viewer.show({ type: "image", filename: "floor-plan.png", sender: "Mira Okafor",
                          timestamp: Date.now() - 3600 * 1000, content: {} })
    }

    MessageSender { id: sender; sampleMode: true; roomId: "!sample:halvion.example" }

    Rectangle {
        id: header
        width: parent.width
        height: 56
        color: Theme.bgSurface
        Text {
            x: Theme.space4
            anchors.verticalCenter: parent.verticalCenter
            text: "Flat renovation"
            color: Theme.textPrimary
            font.pixelSize: Theme.fontTitle
            font.weight: Theme.weightSemibold
        }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.border }
    }

    Column {
        anchors.top: header.bottom
        anchors.topMargin: Theme.space4
        x: Theme.space4
        spacing: Theme.space3
        Repeater {
            model: [
                { who: "Mira Okafor", text: "Could you send the floor plan before Friday?\nThe old one is out of date.", own: false },
                { who: "You", text: "Sure, I am finishing it now.", own: true }
            ]
            delegate: Rectangle {
                required property var modelData
                width: Math.min(460, label.implicitWidth + Theme.space4 * 2)
                height: label.implicitHeight + nameText.implicitHeight + Theme.space3 * 2
                x: modelData.own ? window.width - width - Theme.space4 * 2 : 0
                radius: Theme.radiusBubble
                color: modelData.own ? Theme.bubbleOwn : Theme.bubbleOther
                Text { id: nameText; x: Theme.space4; y: Theme.space2; text: modelData.who; color: Theme.accent; font.pixelSize: Theme.fontSecondary; font.weight: Theme.weightSemibold }
                Text { id: label; x: Theme.space4; anchors.top: nameText.bottom; anchors.topMargin: 2; text: modelData.text; color: Theme.textPrimary; font.pixelSize: Theme.fontBody }
            }
        }
    }

    MessageInput {
        anchors.bottom: parent.bottom
        width: parent.width
        sender: sender
    }

    MediaViewer {
        id: viewer
        previewSource: window.sampleImage
    }
}
