// The one window of the application.
import QtQuick
import QtQuick.Window
import QtQuick.Layouts
import "kit"

Window {
    id: window
    title: "Halvion"
    width: 1280
    height: 800
    minimumWidth: 800
    minimumHeight: 600
    visible: true
    color: Theme.bgApp

    SplashScreen {
        anchors.fill: parent
        ColumnLayout {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: Theme.space3
            Spinner { Layout.alignment: Qt.AlignHCenter; size: 40 }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: "Starting secure session"
                color: Theme.textSecondary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
            }
        }
    }
}
