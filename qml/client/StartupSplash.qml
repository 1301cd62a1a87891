// The start-up splash: a large spinner and a status line that fades in after 50 ms and
// changes with the time spent starting (texts chosen by the start-up state).
import QtQuick
import QtQuick.Layouts
import Halvion 1.0
import kit

SplashScreen {
    id: splash
    property string statusKey: "common.starting_secure_session"

    ColumnLayout {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: Theme.space3
        Spinner { Layout.alignment: Qt.AlignHCenter; size: 40 }
        Text {
            id: status
            Layout.alignment: Qt.AlignHCenter
            text: I18n.t(splash.statusKey)
            color: Theme.textSecondary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            opacity: 0
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            SequentialAnimation on opacity {
                running: true
                PauseAnimation { duration: 50 }
                NumberAnimation { to: 1; duration: 250; easing.type: Easing.OutCubic }
            }
        }
    }
}
