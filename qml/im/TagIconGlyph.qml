// A member tag's icon: an emoji drawn as text, or a custom emoji's image; nothing without one.
import QtQuick
import Halvion 1.0
import kit

Item {
    id: glyph
    property string text
    property string image
    property int size: 16
    implicitWidth: text.length > 0 || image.length > 0 ? size : 0
    implicitHeight: size
    visible: implicitWidth > 0
    Text {
        anchors.centerIn: parent
        visible: glyph.image.length === 0
        text: glyph.text
        textFormat: Text.PlainText
        font.family: "Noto Color Emoji"
        font.pixelSize: glyph.size - 2
    }
    Image {
        anchors.fill: parent
        visible: glyph.image.length > 0
        source: glyph.image
        sourceSize: Qt.size(glyph.size * 2, glyph.size * 2)
        asynchronous: true
        fillMode: Image.PreserveAspectFit
    }
}
