// The error boundary around an app's views: one of them threw while rendering. The rest of the
// host keeps running; Try Again loads the app afresh.
import QtQuick
import QtQuick.Layouts
import Halvion 1.0
import kit

Item {
    id: view
    property string appId
    property string error
    signal tryAgain()
    objectName: "appCrashView"

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 2 * Theme.space6, 420)
        spacing: Theme.space3
        Icon { Layout.alignment: Qt.AlignHCenter; name: "bug"; size: 40; color: Theme.critical }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: I18n.t("hvsys.application_error")
            color: Theme.textPrimary
            font.pixelSize: Theme.fontSection
            font.weight: Theme.weightSemibold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: I18n.t("hvsys.app_encountered_error", { appId: view.appId })
            color: Theme.textSecondary
            font.pixelSize: Theme.fontBody
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Math.min(400, parent.width)
            implicitHeight: message.implicitHeight + 2 * Theme.space3
            radius: Theme.radiusCard
            color: Theme.bgSurface
            Text {
                id: message
                anchors.fill: parent
                anchors.margins: Theme.space3
                text: view.error
                textFormat: Text.PlainText
                wrapMode: Text.WrapAnywhere
                font.family: "monospace"
                font.pixelSize: Theme.fontSecondary
                color: Theme.textPrimary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
        Button {
            Layout.alignment: Qt.AlignHCenter
            text: I18n.t("common.try_again")
            onClicked: view.tryAgain()
        }
    }
}
