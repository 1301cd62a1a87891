// Body text of the sign-in screens (plain text only; server texts are never markup).
import QtQuick
import kit

Text {
    property bool critical: false
    property bool muted: false
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    color: critical ? Theme.critical : muted ? Theme.textMuted : Theme.textSecondary
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontSecondary
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
