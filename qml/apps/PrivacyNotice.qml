// The green "Privacy Protected" notice over the community WebApps and in a WebApp's details.
import QtQuick
import QtQuick.Layouts
import kit
import Halvion 1.0

Rectangle {
    id: notice
    property string text

    implicitHeight: column.implicitHeight + 2 * Theme.space3
    radius: Theme.radiusCard
    color: Qt.rgba(Theme.success.r, Theme.success.g, Theme.success.b, 0.12)
    border.width: 1
    border.color: Qt.rgba(Theme.success.r, Theme.success.g, Theme.success.b, 0.4)
    Accessible.role: Accessible.StaticText
    Accessible.name: I18n.t("webapps.privacy_protected") + ": " + notice.text

    RowLayout {
        anchors.fill: parent
        anchors.margins: Theme.space3
        spacing: Theme.space3
        Icon { Layout.alignment: Qt.AlignTop; name: "shield-check"; size: 18; color: Theme.success }
        ColumnLayout {
            id: column
            Layout.fillWidth: true
            spacing: 2
            Text {
                text: I18n.t("webapps.privacy_protected")
                color: Theme.success
                font.pixelSize: Theme.fontBody
                font.weight: Font.DemiBold
            }
            Text {
                Layout.fillWidth: true
                text: notice.text
                wrapMode: Text.Wrap
                color: Theme.textSecondary
                font.pixelSize: Theme.fontSecondary
            }
        }
    }
}
