// Unread counter: hidden at 0, "99+" above 99. `muted` shows it grey (muted rooms).
import QtQuick
import Halvion 1.0

Rectangle {
    id: badge
    property int count: 0
    property bool muted: false
    readonly property string label: count > 99 ? "99+" : String(count)

    visible: count > 0
    implicitHeight: 18
    implicitWidth: Math.max(implicitHeight, countText.implicitWidth + 2 * 5)
    radius: height / 2
    color: muted ? Theme.textMuted : Theme.badge
    Accessible.role: Accessible.StaticText
    Accessible.name: count > 99 ? I18n.t("kit.unread_over_99") : I18n.t("kit.unread", { count: count })

    Text {
        id: countText
        anchors.centerIn: parent
        text: badge.label
        color: "#FFFFFF"
        font.family: Theme.fontFamily
        font.pixelSize: 11
        font.weight: Theme.weightSemibold
    }
}
