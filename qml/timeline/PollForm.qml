// Inline card above the composer that creates a poll: a question, 2 to 10 options (each with an
// ID fixed when it is added), "Hide results until poll ends", Create and Cancel. Success resets
// and closes the card; a failure stays with its message. Escape closes it.
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Halvion 1.0
import kit

FocusScope {
    id: form
    objectName: "pollForm"
    property MessageActions actions
    signal closed()

    property var options: []
    property string errorText: ""
    readonly property bool busy: !!actions && actions.creatingPoll
    readonly property bool complete: !!actions && actions.pollIsComplete(question.text, options)

    implicitHeight: card.implicitHeight
    Accessible.role: Accessible.Form
    Accessible.name: I18n.t("poll.title")

    function reset() {
        question.text = ""
        hide.checked = false
        errorText = ""
        options = [newOption(), newOption()]
    }
    function newOption() { return { id: actions ? actions.newPollOptionId() : String(Math.random()), text: "" } }
    function setOption(i, text) {
        var o = options.slice()
        o[i] = { id: o[i].id, text: text }
        options = o
    }
    function addOption() {
        if (options.length >= 10) return
        var o = options.slice()
        o.push(newOption())
        options = o
        Qt.callLater(function () { var f = optionRepeater.itemAt(options.length - 1); if (f) f.focusField() })
    }
    function removeOption(i) {
        if (options.length <= 2) return
        var o = options.slice()
        o.splice(i, 1)
        options = o
    }
    function create() {
        if (!complete || busy) return
        errorText = ""
        actions.createPoll(question.text, options, hide.checked)
    }
    function cancel() {
        reset()
        closed()
    }
    function focusQuestion() { question.forceFieldFocus() }
    Component.onCompleted: reset()

    Connections {
        target: form.actions
        function onPollFinished(ok, error) {
            if (ok) {
                form.reset()
                form.closed()
            } else {
                form.errorText = error.length > 0 ? error : I18n.t("poll.error")
            }
        }
    }
    Keys.onEscapePressed: form.cancel()

    Rectangle {
        id: card
        width: parent.width
        implicitHeight: col.implicitHeight + 2 * Theme.space4
        color: Theme.bgElevated
        radius: Theme.radiusCard
        border.color: Theme.border

        ColumnLayout {
            id: col
            anchors.fill: parent
            anchors.margins: Theme.space4
            spacing: Theme.space3
            RowLayout {
                Layout.fillWidth: true
                Text {
                    Layout.fillWidth: true
                    text: I18n.t("poll.title")
                    color: Theme.textPrimary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontTitle
                    font.weight: Theme.weightSemibold
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                IconButton { iconName: "x"; label: I18n.t("poll.cancel"); onClicked: form.cancel() }
            }
            TextField {
                id: question
                objectName: "pollQuestion"
                Layout.fillWidth: true
                label: I18n.t("poll.question")
                placeholderText: I18n.t("poll.question_placeholder")
                field.Accessible.name: I18n.t("poll.question")
                enabled: !form.busy
                onAccepted: form.create()
            }
            Text {
                text: I18n.t("poll.options")
                color: Theme.textSecondary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSecondary
                font.weight: Theme.weightMedium
            }
            Repeater {
                id: optionRepeater
                model: form.options.length
                delegate: RowLayout {
                    id: optionRow
                    required property int index
                    Layout.fillWidth: true
                    spacing: Theme.space2
                    function focusField() { optionField.forceFieldFocus() }
                    TextField {
                        id: optionField
                        objectName: "pollOption" + optionRow.index
                        Layout.fillWidth: true
                        placeholderText: I18n.t("poll.option_placeholder", { number: optionRow.index + 1 })
                        field.Accessible.name: placeholderText
                        enabled: !form.busy
                        text: form.options[optionRow.index] ? form.options[optionRow.index].text : ""
                        onTextChanged: if (form.options[optionRow.index] && form.options[optionRow.index].text !== text) form.setOption(optionRow.index, text)
                        onAccepted: form.create()
                    }
                    IconButton {
                        visible: form.options.length > 2
                        iconName: "x"
                        label: I18n.t("poll.remove_option", { number: optionRow.index + 1 })
                        enabled: !form.busy
                        onClicked: form.removeOption(optionRow.index)
                    }
                }
            }
            LinkButton {
                objectName: "pollAddOption"
                visible: form.options.length < 10
                text: I18n.t("poll.add_option")
                enabled: !form.busy
                onClicked: form.addOption()
            }
            T.CheckBox {
                id: hide
                objectName: "pollHideResults"
                text: I18n.t("poll.hide_results")
                enabled: !form.busy
                focusPolicy: Qt.StrongFocus
                spacing: Theme.space2
                Accessible.role: Accessible.CheckBox
                Accessible.name: text
                Accessible.checked: checked
                implicitWidth: implicitIndicatorWidth + spacing + implicitContentWidth
                implicitHeight: 24
                indicator: Rectangle {
                    width: 18
                    height: 18
                    y: (hide.height - height) / 2
                    radius: 4
                    color: hide.checked ? Theme.accent : "transparent"
                    border.width: hide.checked ? 0 : 1
                    border.color: Theme.border
                    Icon { anchors.centerIn: parent; visible: hide.checked; name: "check"; size: 14; color: Theme.colorOnAccent }
                    FocusRing { target: hide; targetRadius: 4 }
                }
                contentItem: Text {
                    leftPadding: hide.indicator.width + hide.spacing
                    verticalAlignment: Text.AlignVCenter
                    text: hide.text
                    color: Theme.textPrimary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSecondary
                }
            }
            Text {
                visible: form.errorText.length > 0
                Layout.fillWidth: true
                text: form.errorText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.critical
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSecondary
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.space2
                Item { Layout.fillWidth: true }
                Button { objectName: "pollCancel"; kind: "secondary"; text: I18n.t("poll.cancel"); onClicked: form.cancel() }
                Button {
                    objectName: "pollCreate"
                    text: form.busy ? I18n.t("poll.creating") : I18n.t("poll.create")
                    enabled: form.complete && !form.busy
                    onClicked: form.create()
                }
            }
        }
    }
}
