// Password input: a TextField with a show/hide toggle at its right end. The toggle is not in
// the Tab order (the field is), but has its own accessible name for screen readers and clicks.
import QtQuick
import QtQuick.Layouts

TextField {
    id: root
    property string showLabel: "Show password"
    property string hideLabel: "Hide password"
    property bool revealed: false

    echoMode: revealed ? TextInput.Normal : TextInput.Password
    trailingSpace: 36

    IconButton {
        anchors.right: parent.right
        anchors.rightMargin: 2
        anchors.verticalCenter: parent.verticalCenter
        size: 32
        iconName: root.revealed ? "eye-off" : "eye"
        label: root.revealed ? root.hideLabel : root.showLabel
        activeFocusOnTab: false
        focusPolicy: Qt.NoFocus
        showTooltip: false
        onClicked: root.revealed = !root.revealed
    }
}
