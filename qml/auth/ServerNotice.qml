// Which server this client connects to, and where to find the other apps.
import QtQuick
import QtQuick.Layouts
import Halvion 1.0
import kit

ColumnLayout {
    id: root
    property string server
    property string hubUrl
    spacing: Theme.space1
    AuthText {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        text: I18n.t("auth.web_notice_server", { server: root.server }) + " " + I18n.t("auth.web_notice_other_servers")
    }
    LinkButton {
        Layout.alignment: Qt.AlignHCenter
        text: I18n.t("auth.download_apps")
        onClicked: Qt.openUrlExternally(root.hubUrl)
    }
    AuthText {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        muted: true
        text: I18n.t("auth.self_host_web") + " " + I18n.t("auth.self_host_web_soon")
    }
}
