// Inline card: quick jumps (last week, last month, the beginning) and a date field that cannot
// go past today; the lookup result lands the view on the first message from that local midnight.
import QtQuick
import QtQuick.Layouts
import Halvion 1.0
import "../kit"

Rectangle {
    id: form
    property RoomTimeline feed
    property date chosen: new Date()
    property string errorKey: ""
    signal closed()
    readonly property bool busy: feed ? feed.jumping : false
    color: Theme.bgElevated
    radius: Theme.radiusCard
    border.color: Theme.border
    implicitHeight: col.implicitHeight + 2 * Theme.space4

    function go(ts) { errorKey = ""; if (feed) feed.jumpToDate(ts) }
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
        Text { text: I18n.t("jump_to_date.title"); color: Theme.textPrimary; font.family: Theme.fontFamily; font.pixelSize: Theme.fontTitle; font.weight: Theme.weightSemibold }
        Text { text: I18n.t("jump_to_date.quick_jump"); color: Theme.textSecondary; font.family: Theme.fontFamily; font.pixelSize: Theme.fontCaption }
        RowLayout {
            spacing: Theme.space2
            Button { text: I18n.t("jump_to_date.last_week"); enabled: !form.busy; onClicked: form.go(form.feed.lastWeekTarget()) }
            Button { text: I18n.t("jump_to_date.last_month"); enabled: !form.busy; onClicked: form.go(form.feed.lastMonthTarget()) }
            Button { text: I18n.t("jump_to_date.beginning"); enabled: !form.busy; onClicked: form.go(0) }
        }
        Text { text: I18n.t("jump_to_date.select_date"); color: Theme.textSecondary; font.family: Theme.fontFamily; font.pixelSize: Theme.fontCaption }
        RowLayout {
            spacing: Theme.space2
            IconButton { iconName: "chevron-left"; label: "-1"; enabled: !form.busy; onClicked: form.chosen = new Date(form.chosen.getFullYear(), form.chosen.getMonth(), form.chosen.getDate() - 1) }
            Text {
                Layout.fillWidth: true
                text: form.chosen.toLocaleDateString(Qt.locale(I18n.language), "dddd, d MMMM yyyy")
                color: Theme.textPrimary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
            }
            IconButton {
                iconName: "chevron-right"; label: "+1"
                readonly property date today: new Date()
                enabled: !form.busy && form.chosen.toDateString() !== today.toDateString()
                onClicked: form.chosen = new Date(form.chosen.getFullYear(), form.chosen.getMonth(), form.chosen.getDate() + 1)
            }
            Button {
                text: I18n.t("jump_to_date.go")
                enabled: !form.busy
                onClicked: form.go(form.feed.midnightOf(form.chosen.getFullYear(), form.chosen.getMonth() + 1, form.chosen.getDate()))
            }
            Spinner { visible: form.busy }
        }
        Text {
            visible: form.errorKey.length > 0
            text: form.errorKey.length > 0 ? I18n.t(form.errorKey) : ""
            color: Theme.critical
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSecondary
        }
    }
}
