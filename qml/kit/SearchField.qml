// A search input: magnifier on the left, a clear button once there is text. Escape clears
// the text first; a second Escape is left to the view (to close the search). With
// `escapeClears` off every Escape goes to the view (a search bar that Escape closes). Clearing
// counts as a user edit: textEdited() fires, so views that follow textEdited see the empty query.
import QtQuick
import QtQuick.Templates as T
import Halvion 1.0

T.TextField {
    id: control
    property int fieldHeight: 36
    property bool escapeClears: true
    signal cleared()

    function clearByUser() {
        clear()
        textEdited()
        cleared()
    }

    implicitWidth: 240
    implicitHeight: fieldHeight
    leftPadding: Theme.space2 + 16 + Theme.space2
    rightPadding: text.length > 0 ? 28 + Theme.space1 : Theme.space3
    color: Theme.textPrimary
    placeholderText: I18n.t("common.search")
    placeholderTextColor: Theme.textMuted
    selectionColor: Theme.accent
    selectedTextColor: Theme.colorOnAccent
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontBody
    verticalAlignment: TextInput.AlignVCenter
    selectByMouse: true
    hoverEnabled: true
    Accessible.role: Accessible.EditableText
    Accessible.name: placeholderText
    Accessible.searchEdit: true

    Keys.onEscapePressed: (event) => {
        if (control.escapeClears && control.text.length > 0) {
            control.clearByUser()
        } else {
            event.accepted = false
        }
    }

    // No motion here: the field changes while the user types.
    background: Rectangle {
        radius: Theme.radiusInput
        color: control.activeFocus ? Theme.bgSurface : (control.hovered ? Theme.bgHover : Theme.bgApp)
        border.width: 1
        border.color: control.activeFocus ? Theme.accent : Theme.border
        Icon {
            anchors.left: parent.left
            anchors.leftMargin: Theme.space2
            anchors.verticalCenter: parent.verticalCenter
            name: "search"
            size: 16
            color: Theme.textMuted
        }
        Text {
            // The templates draw no placeholder; this one sits where the typed text starts.
            x: control.leftPadding
            width: control.width - control.leftPadding - control.rightPadding
            height: parent.height
            text: control.placeholderText
            visible: control.length === 0 && control.preeditText.length === 0
            color: control.placeholderTextColor
            font: control.font
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        FocusRing {
            target: control
            targetRadius: Theme.radiusInput
            shown: control.activeFocus && (control.focusReason === Qt.TabFocusReason || control.focusReason === Qt.BacktabFocusReason)
        }
    }

    IconButton {
        anchors.right: parent.right
        anchors.rightMargin: Theme.space1
        anchors.verticalCenter: parent.verticalCenter
        size: 28
        iconSize: 16
        iconName: "x"
        label: I18n.t("kit.clear_search")
        showTooltip: false
        visible: control.text.length > 0
        focusPolicy: Qt.NoFocus
        onClicked: {
            control.clearByUser()
            control.forceActiveFocus()
        }
    }
}
