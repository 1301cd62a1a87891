// "Clear Halvion data": asks inline, then removes every store, database and secret of the
// profile and reloads the sign-in screen.
import QtQuick
import QtQuick.Layouts
import Halvion 1.0
import kit

Item {
    id: root
    property AuthController controller
    implicitWidth: row.implicitWidth
    implicitHeight: 28

    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: Theme.space2
        LinkButton {
            objectName: "clearDataLink"
            visible: root.controller.clearState === "link"
            text: I18n.t("auth.clear_data")
            color: Theme.critical
            onClicked: root.controller.askClearData()
        }
        AuthText {
            visible: root.controller.clearState === "confirm"
            text: I18n.t("auth.clear_data_confirm")
        }
        LinkButton {
            id: yes
            objectName: "clearDataYes"
            visible: root.controller.clearState === "confirm"
            text: I18n.t("auth.yes")
            color: Theme.critical
            onClicked: root.controller.clearData()
            onVisibleChanged: if (visible) forceActiveFocus(Qt.TabFocusReason)
        }
        LinkButton {
            visible: root.controller.clearState === "confirm"
            text: I18n.t("auth.no")
            onClicked: root.controller.cancelClearData()
        }
        AuthText {
            visible: root.controller.clearState === "clearing" || root.controller.clearState === "cleared"
            text: root.controller.clearState === "clearing" ? I18n.t("auth.clearing_data") : I18n.t("auth.cleared_data")
        }
    }
}
