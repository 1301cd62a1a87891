// A short-lived message at the bottom of the window. One instance per window; call
// show(text, kind, actionText). kind: "info", "success" or "critical". Hides after `timeout`
// ms, or at once with Escape while focused or with the action.
import QtQuick
import QtQuick.Layouts
import Halvion 1.0

Item {
    id: toast
    property int timeout: 4000
    property string text
    property string kind: "info"
    property string actionText
    property bool open: false
    signal action()

    function show(message, messageKind, action) {
        text = message
        kind = messageKind || "info"
        actionText = action || ""
        open = true
        hideTimer.restart()
    }
    function hide() { open = false; hideTimer.stop() }

    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
    anchors.bottom: parent ? parent.bottom : undefined
    anchors.bottomMargin: Theme.space6
    width: Math.min(box.implicitWidth, (parent ? parent.width : 480) - 2 * Theme.space4)
    height: box.implicitHeight
    z: 1000
    visible: opacity > 0
    opacity: open ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: Theme.motionNormal; easing.type: Easing.OutCubic } }
    transform: Translate {
        y: toast.open ? 0 : 12
        Behavior on y { NumberAnimation { duration: Theme.motionNormal; easing.type: Easing.OutCubic } }
    }

    Accessible.role: Accessible.AlertMessage
    Accessible.name: text
    Keys.onEscapePressed: hide()

    Timer {
        id: hideTimer
        interval: toast.timeout
        // A pointer resting on the toast keeps it open.
        running: false
        onTriggered: hover.hovered ? restart() : toast.hide()
    }
    HoverHandler { id: hover }

    Rectangle {
        id: box
        anchors.fill: parent
        implicitWidth: Math.min(560, row.implicitWidth + Theme.space4 + Theme.space2)
        implicitHeight: Math.max(44, row.implicitHeight + 2 * Theme.space2)
        radius: Theme.radiusCard
        color: Theme.bgElevated
        border.width: 1
        border.color: Theme.border
        readonly property color tone: toast.kind === "critical" ? Theme.critical
                                    : toast.kind === "success" ? Theme.success : Theme.accent
        Rectangle {
            z: -1
            anchors.fill: parent
            anchors.topMargin: 3
            anchors.bottomMargin: -5
            radius: parent.radius + 2
            color: Qt.rgba(0, 0, 0, Theme.dark ? 0.4 : 0.1)
        }
        RowLayout {
            id: row
            anchors.fill: parent
            anchors.leftMargin: Theme.space4
            anchors.rightMargin: Theme.space2
            spacing: Theme.space3
            Icon {
                name: toast.kind === "critical" ? "circle-alert" : toast.kind === "success" ? "circle-check" : "info"
                size: 18
                color: box.tone
            }
            Text {
                Layout.fillWidth: true
                Layout.maximumWidth: 420
                text: toast.text
                color: Theme.textPrimary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                wrapMode: Text.Wrap
            }
            LinkButton {
                visible: toast.actionText.length > 0
                text: toast.actionText
                onClicked: { toast.action(); toast.hide() }
            }
            IconButton {
                iconName: "x"
                label: I18n.t("common.dismiss")
                size: 28
                iconSize: 16
                onClicked: toast.hide()
            }
        }
    }
}
