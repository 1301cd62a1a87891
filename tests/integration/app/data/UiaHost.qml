// Hosts the in-app authentication views over a plain background for the screen test.
import QtQuick
import Halvion 1.0
import kit
import auth

Rectangle {
    color: Theme.bgApp
    Text {
        anchors.centerIn: parent
        text: "Devices"
        color: Theme.textPrimary
        font.pixelSize: Theme.fontPage
    }
    ActionUIAFlowsLoader {
        uia: uiaState
        unsupported: Component { Text { text: I18n.t("auth.uia_unsupported") } }
    }
}
