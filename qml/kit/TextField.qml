// Single-line text input, 40 px high, with an optional label above and an error text below.
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T

ColumnLayout {
    id: root
    property alias text: input.text
    property alias placeholderText: input.placeholderText
    property alias echoMode: input.echoMode
    property alias readOnly: input.readOnly
    property alias validator: input.validator
    property alias inputMethodHints: input.inputMethodHints
    property alias field: input
    property string label
    property string errorText
    // Extra room on the right for a trailing control (the password field's toggle).
    property int trailingSpace: 0
    default property alias trailing: trailingSlot.data
    signal accepted()
    signal editingFinished()

    spacing: Theme.space1
    implicitWidth: 320

    function forceFieldFocus() { input.forceActiveFocus() }

    Text {
        visible: root.label.length > 0
        text: root.label
        color: Theme.textSecondary
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSecondary
        font.weight: Theme.weightMedium
    }

    T.TextField {
        id: input
        Layout.fillWidth: true
        implicitHeight: 40
        leftPadding: Theme.space3
        rightPadding: Theme.space3 + root.trailingSpace
        color: Theme.textPrimary
        placeholderTextColor: Theme.textMuted
        selectionColor: Theme.accent
        selectedTextColor: Theme.colorOnAccent
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontBody
        verticalAlignment: TextInput.AlignVCenter
        selectByMouse: true
        hoverEnabled: true
        Accessible.role: Accessible.EditableText
        // Read by the host's accessible text fields, where Qt loses the name of a password field.
        readonly property string accessibleLabel: root.label.length > 0 ? root.label : placeholderText
        Accessible.name: accessibleLabel
        Accessible.description: root.errorText
        Accessible.passwordEdit: echoMode === TextInput.Password
        onAccepted: root.accepted()
        onEditingFinished: root.editingFinished()

        // No motion: the field changes while the user types.
        background: Rectangle {
            radius: Theme.radiusInput
            color: Theme.bgSurface
            border.width: 1
            border.color: root.errorText.length > 0 ? Theme.critical
                        : input.activeFocus ? Theme.accent
                        : input.hovered ? Theme.textMuted : Theme.border
            FocusRing { target: input; shown: input.activeFocus && (input.focusReason === Qt.TabFocusReason || input.focusReason === Qt.BacktabFocusReason); targetRadius: Theme.radiusInput }
            // The templates draw no placeholder; this one sits where the typed text starts.
            Text {
                x: input.leftPadding
                width: input.width - input.leftPadding - input.rightPadding
                height: parent.height
                text: input.placeholderText
                visible: input.length === 0 && input.preeditText.length === 0
                color: input.placeholderTextColor
                font: input.font
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
                Accessible.ignored: true
            }
        }

        Item {
            id: trailingSlot
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            width: root.trailingSpace
        }
    }

    Text {
        Layout.fillWidth: true
        visible: root.errorText.length > 0
        text: root.errorText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.critical
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontCaption
    }
}
