// Why an app could not be loaded, sorted by its failure message: gone from the catalogue
// ("404", "Not Found"), refused by verification ("Security", "signature"), or failed. Retry
// loads it again (not when it is gone); Remove App uninstalls it.
import QtQuick
import QtQuick.Layouts
import Halvion 1.0
import kit

Item {
    id: view
    property string appId
    property string appName
    property string version
    property string error
    signal retry()
    signal remove()

    readonly property string kind: error.indexOf("404") >= 0 || error.indexOf("Not Found") >= 0 ? "notFound"
                                 : error.indexOf("Security") >= 0 || error.indexOf("signature") >= 0 ? "security" : "failed"
    readonly property string title: kind === "notFound" ? I18n.t("hvsys.app_unavailable")
                                  : kind === "security" ? I18n.t("hvsys.security_error") : I18n.t("hvsys.failed_to_load")
    objectName: "appErrorView"
    implicitWidth: 420
    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        anchors.centerIn: parent
        width: Math.min(parent.width - 2 * Theme.space6, 420)
        spacing: Theme.space3
        objectName: "appErrorSummary"
        Accessible.role: Accessible.AlertMessage
        Accessible.name: view.title + ": " + errorText.text

        Icon {
            Layout.alignment: Qt.AlignHCenter
            name: view.kind === "notFound" ? "alert-triangle" : view.kind === "security" ? "lock" : "circle-x"
            size: 40
            color: view.kind === "notFound" ? Theme.warning : Theme.critical
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: (view.appName || view.appId) + " · " + (view.version ? "v" + view.version : I18n.t("hvsys.version_unknown"))
            color: Theme.textMuted
            font.pixelSize: Theme.fontSecondary
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: view.title
            color: Theme.textPrimary
            font.pixelSize: Theme.fontSection
            font.weight: Theme.weightSemibold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            id: errorText
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: view.kind === "notFound" ? I18n.t("hvsys.app_unavailable_desc") : view.error
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textSecondary
            font.pixelSize: Theme.fontBody
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: Theme.space2
            Button {
                objectName: "retryButton"
                visible: view.kind !== "notFound"
                kind: "secondary"
                text: I18n.t("common.retry")
                onClicked: view.retry()
            }
            Button {
                kind: "danger"
                text: I18n.t("hvsys.remove_app")
                onClicked: view.remove()
            }
        }
        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            visible: view.kind === "notFound"
            text: I18n.t("hvsys.remove_app_cleanup_hint")
            wrapMode: Text.Wrap
            color: Theme.textMuted
            font.pixelSize: Theme.fontCaption
        }
    }
}
