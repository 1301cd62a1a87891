// About Halvion: mark, name, tagline, four feature rows and links; Escape or a click outside
// closes it.
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Halvion 1.0
import kit

T.Popup {
    id: popup
    property string server
    property string serverUrl
    property string hubUrl
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    // Assistive technology meets the popup's own frame first: it carries the popup's name.
    Component.onCompleted: contentItem.parent.Accessible.name = Qt.binding(() => I18n.t("auth.about"))
    width: Math.min(448, (parent ? parent.width : 448) - 2 * Theme.space4)
    padding: Theme.space6
    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.55) }
    background: Rectangle {
        radius: Theme.radiusCard
        color: Theme.bgElevated
        border.width: Theme.elevatedBorder ? 1 : 0
        border.color: Theme.border
        Accessible.role: Accessible.Dialog
        Accessible.name: I18n.t("auth.about")
    }
    contentItem: ColumnLayout {
        spacing: Theme.space3
        ProductMark { Layout.alignment: Qt.AlignHCenter; size: 64 }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: "Halvion"
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSection
            font.weight: Theme.weightSemibold
        }
        AuthText { Layout.alignment: Qt.AlignHCenter; text: I18n.t("auth.about_tagline") }
        AuthText { Layout.fillWidth: true; text: I18n.t("auth.about_description") }
        Repeater {
            model: [
                ["auth.about_web_title", "auth.about_web_description_server"],
                ["auth.about_native_title", "auth.about_native_description"],
                ["auth.about_e2ee_title", "auth.about_e2ee_description"],
                ["auth.about_decentralized_title", "auth.about_decentralized_description"]
            ]
            ColumnLayout {
                required property var modelData
                Layout.fillWidth: true
                spacing: 0
                Text {
                    text: I18n.t(modelData[0])
                    color: Theme.textPrimary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    font.weight: Theme.weightMedium
                }
                AuthText { Layout.fillWidth: true; text: I18n.t(modelData[1], { server: popup.server }) }
            }
        }
        Flow {
            Layout.fillWidth: true
            spacing: Theme.space2
            LinkButton { text: I18n.t("auth.download_apps"); onClicked: Qt.openUrlExternally(popup.hubUrl) }
            LinkButton {
                text: I18n.t("auth.about_homeserver_link", { server: popup.server })
                onClicked: Qt.openUrlExternally(popup.serverUrl)
            }
        }
        AuthText { Layout.fillWidth: true; muted: true; text: I18n.t("auth.self_host_web") + " " + I18n.t("auth.self_host_web_soon") }
        Button {
            Layout.alignment: Qt.AlignRight
            kind: "secondary"
            text: I18n.t("common.close")
            onClicked: popup.close()
        }
    }
}
