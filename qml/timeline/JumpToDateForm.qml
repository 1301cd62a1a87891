// Inline card: quick jumps (last week, last month, the beginning) and a date field that cannot
// go past today (typed as year-month-day, or stepped a day at a time); the lookup result lands
// the view on the first message from that local midnight. Escape is the host's to handle.
import QtQuick
import QtQuick.Layouts
import Halvion 1.0
import kit

Rectangle {
    id: form
    property RoomTimeline feed
    property date chosen: new Date()
    property string errorKey: ""
    signal closed()
    readonly property bool busy: feed ? feed.jumping : false
    // The typed date, when it is one and not after today.
    readonly property bool dateValid: {
        const d = form.parseDate(dateField.text)
        return d !== null && d.getTime() <= form.todayMidnight().getTime()
    }
    objectName: "jumpToDateForm"
    color: Theme.bgElevated
    radius: Theme.radiusCard
    border.color: Theme.border
    implicitHeight: col.implicitHeight + 2 * Theme.space4
    Accessible.role: Accessible.Form
    Accessible.name: I18n.t("jump_to_date.title")

    function focusFirst() { lastWeekButton.forceActiveFocus() }
    function go(ts) { errorKey = ""; if (feed) feed.jumpToDate(ts) }
    function pad(n) { return n < 10 ? "0" + n : "" + n }
    function isoOf(d) { return d.getFullYear() + "-" + pad(d.getMonth() + 1) + "-" + pad(d.getDate()) }
    function todayMidnight() { const n = new Date(); return new Date(n.getFullYear(), n.getMonth(), n.getDate()) }
    function parseDate(text) {
        const m = /^\s*(\d{4})-(\d{1,2})-(\d{1,2})\s*$/.exec(text)
        if (!m) return null
        const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]))
        return d.getMonth() === Number(m[2]) - 1 && d.getDate() === Number(m[3]) ? d : null
    }
    function step(days) {
        const d = new Date(chosen.getFullYear(), chosen.getMonth(), chosen.getDate() + days)
        if (d.getTime() <= todayMidnight().getTime()) chosen = d
    }
    function goChosen() {
        if (!dateValid || busy) return
        go(feed.midnightOf(chosen.getFullYear(), chosen.getMonth() + 1, chosen.getDate()))
    }
    onChosenChanged: if (form.parseDate(dateField.text) === null || form.isoOf(form.parseDate(dateField.text)) !== form.isoOf(chosen)) dateField.text = form.isoOf(chosen)
    Component.onCompleted: dateField.text = isoOf(chosen)

    Connections {
        target: form.feed
        function onJumpToDateFinished(key) {
            form.errorKey = key
            if (key.length === 0) form.closed()
        }
    }

    ColumnLayout {
        id: col
        anchors.fill: parent
        anchors.margins: Theme.space4
        spacing: Theme.space3
        RowLayout {
            Layout.fillWidth: true
            Text {
                Layout.fillWidth: true
                text: I18n.t("jump_to_date.title")
                color: Theme.textPrimary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontTitle
                font.weight: Theme.weightSemibold
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            IconButton {
                objectName: "jumpToDateClose"
                iconName: "x"
                label: I18n.t("common.close")
                tooltipPlacement: "above"
                onClicked: form.closed()
            }
        }
        Text { text: I18n.t("jump_to_date.quick_jump"); color: Theme.textSecondary; font.family: Theme.fontFamily; font.pixelSize: Theme.fontCaption }
        Flow {
            Layout.fillWidth: true
            spacing: Theme.space2
            Button { id: lastWeekButton; objectName: "jumpLastWeek"; kind: "secondary"; text: I18n.t("jump_to_date.last_week"); enabled: !form.busy; onClicked: form.go(form.feed.lastWeekTarget()) }
            Button { objectName: "jumpLastMonth"; kind: "secondary"; text: I18n.t("jump_to_date.last_month"); enabled: !form.busy; onClicked: form.go(form.feed.lastMonthTarget()) }
            Button { objectName: "jumpBeginning"; kind: "secondary"; text: I18n.t("jump_to_date.beginning"); enabled: !form.busy; onClicked: form.go(0) }
        }
        Text { id: dateLabel; text: I18n.t("jump_to_date.select_date"); color: Theme.textSecondary; font.family: Theme.fontFamily; font.pixelSize: Theme.fontCaption }
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.space2
            IconButton {
                objectName: "jumpPreviousDay"
                iconName: "chevron-left"
                label: I18n.t("jump_to_date.previous_day")
                tooltipPlacement: "above"
                enabled: !form.busy
                onClicked: form.step(-1)
            }
            TextField {
                id: dateField
                objectName: "jumpDateField"
                Layout.fillWidth: false
                Layout.preferredWidth: 140
                field.objectName: "jumpDateInput"
                // Also the field's accessible name; the field always holds a date.
                placeholderText: I18n.t("jump_to_date.select_date")
                inputMethodHints: Qt.ImhDate
                enabled: !form.busy
                onTextChanged: {
                    const d = form.parseDate(text)
                    if (d !== null && d.getTime() <= form.todayMidnight().getTime() && form.isoOf(d) !== form.isoOf(form.chosen))
                        form.chosen = d
                }
                onAccepted: form.goChosen()
            }
            IconButton {
                objectName: "jumpNextDay"
                iconName: "chevron-right"
                label: I18n.t("jump_to_date.next_day")
                tooltipPlacement: "above"
                enabled: !form.busy && form.chosen.getTime() < form.todayMidnight().getTime()
                onClicked: form.step(1)
            }
            Button {
                objectName: "jumpGo"
                text: I18n.t("jump_to_date.go")
                enabled: !form.busy && form.dateValid
                busy: form.busy
                onClicked: form.goChosen()
            }
            Item { Layout.fillWidth: true }
        }
        Text {
            id: spelled
            objectName: "jumpChosenDate"
            text: form.chosen.toLocaleDateString(Qt.locale(I18n.language), "dddd, d MMMM yyyy")
            color: form.dateValid ? Theme.textPrimary : Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
        }
        Text {
            objectName: "jumpToDateError"
            visible: form.errorKey.length > 0
            text: form.errorKey.length > 0 ? I18n.t(form.errorKey) : ""
            color: Theme.critical
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSecondary
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
    }
}
