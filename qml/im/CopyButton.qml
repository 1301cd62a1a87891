// A copy control: copies `text` and shows a check mark for 2 seconds.
import QtQuick
import Halvion 1.0
import kit

IconButton {
    id: control
    property string value
    // Does the copying (the views' states hold the clipboard access).
    property var copy: function(value) {}
    property bool copied: false
    iconName: copied ? "check" : "copy"
    tone: copied ? "accent" : "default"
    label: copied ? I18n.t("common.copied") : I18n.t("common.copy")
    onClicked: {
        copy(value)
        copied = true
        resetTimer.restart()
    }
    Timer { id: resetTimer; interval: 2000; onTriggered: control.copied = false }
}
