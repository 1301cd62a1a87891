// A stroke icon from the icon provider, tinted with a theme colour.
// `name` is a Lucide icon name ("send", "trash-2") or "emotion-<id>".
import QtQuick

Image {
    id: icon
    property string name
    property int size: 16   // 16 inline, 18 in headers, 20 in the control bar
    property color color: Theme.textSecondary

    width: size
    height: size
    sourceSize: Qt.size(size, size)
    fillMode: Image.PreserveAspectFit
    smooth: true
    // "#" would start a URL fragment; the provider reads the encoded form.
    source: name.length > 0 ? "image://icon/" + name + "?color=" + String(color).replace("#", "%23") : ""
    Accessible.ignored: true
}
