// A full-width notice above content: "info", "warning" or "critical". Optional action
// (actionText, signal action) and dismiss button (dismissible, signal dismissed).
import QtQuick
import QtQuick.Layouts
import Halvion 1.0

Rectangle {
    id: banner
    property string kind: "info"
    property string text
    property string actionText
    property bool dismissible: false
    signal action()
    signal dismissed()

    readonly property color tone: kind === "critical" ? Theme.critical : kind === "warning" ? Theme.warning : Theme.accent
    implicitWidth: 480
    implicitHeight: Math.max(44, layout.implicitHeight + 2 * Theme.space2)
    radius: Theme.radiusInput
    color: Qt.rgba(tone.r, tone.g, tone.b, Theme.dark ? 0.14 : 0.10)
    border.width: 1
    border.color: Qt.rgba(tone.r, tone.g, tone.b, Theme.dark ? 0.45 : 0.35)
    Accessible.role: kind === "info" ? Accessible.StaticText : Accessible.AlertMessage
    Accessible.name: text

    RowLayout {
        id: layout
        anchors.fill: parent
        anchors.leftMargin: Theme.space3
        anchors.rightMargin: Theme.space2
        spacing: Theme.space3
        Icon {
            Layout.alignment: Qt.AlignVCenter
            name: banner.kind === "critical" ? "circle-alert" : banner.kind === "warning" ? "alert-triangle" : "info"
            size: 18
            color: banner.tone
        }
        Text {
            Layout.fillWidth: true
            Layout.topMargin: Theme.space2
            Layout.bottomMargin: Theme.space2
            text: banner.text
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            wrapMode: Text.Wrap
            lineHeight: Theme.lineHeightBody
        }
        LinkButton {
            visible: banner.actionText.length > 0
            text: banner.actionText
            color: Theme.dark ? banner.tone : Theme.textPrimary
            onClicked: banner.action()
        }
        IconButton {
            visible: banner.dismissible
            iconName: "x"
            label: I18n.t("common.dismiss")
            size: 28
            iconSize: 16
            onClicked: banner.dismissed()
        }
    }
}
