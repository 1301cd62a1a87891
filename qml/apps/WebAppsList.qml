// The WebApps tab of the Apps view's list: the user's installed WebApps (they follow the
// account) and the gateway's community WebApps with install, open and remove.
import QtQuick
import QtQuick.Layouts
import kit
import Halvion 1.0

ColumnLayout {
    id: list
    required property WebAppsSection section
    spacing: Theme.space3

    Text {
        visible: list.section.installed.length > 0
        text: I18n.t("apps.webapps_title")
        color: Theme.textSecondary
        font.pixelSize: Theme.fontSecondary
        font.weight: Font.DemiBold
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Flow {
        Layout.fillWidth: true
        visible: list.section.installed.length > 0
        spacing: Theme.space2
        Accessible.role: Accessible.List
        Accessible.name: I18n.t("apps.webapps_title")
        Repeater {
            model: list.section.installed
            delegate: Row {
                id: mine
                required property var modelData
                required property int index
                spacing: 2
                Button {
                    kind: "secondary"
                    text: mine.modelData.name
                    Accessible.name: mine.modelData.name
                    onClicked: list.section.openWebApp(mine.modelData.id)
                }
                IconButton {
                    iconName: "pin"
                    tone: mine.modelData.pinned ? "accent" : "default"
                    label: (mine.modelData.pinned ? I18n.t("myapps.unpin") : I18n.t("myapps.pin")) + " " + mine.modelData.name
                    onClicked: list.section.setPinned(mine.modelData.id, !mine.modelData.pinned)
                }
                IconButton {
                    visible: mine.modelData.pinned && mine.index > 0
                    iconName: "chevron-left"
                    label: I18n.t("myapps.move_earlier", { name: mine.modelData.name })
                    onClicked: list.section.movePinned(mine.modelData.id, -1)
                }
            }
        }
    }
    Text {
        Layout.fillWidth: true
        text: I18n.t("webapps.privacy_banner")
        color: Theme.textMuted
        font.pixelSize: Theme.fontCaption
        wrapMode: Text.Wrap
    }
    Text {
        Layout.fillWidth: true
        visible: list.section.error.length > 0
        text: I18n.t("appstore.error_loading")
        color: Theme.critical
        wrapMode: Text.Wrap
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }
    Spinner { visible: list.section.loading; Layout.alignment: Qt.AlignHCenter }
    Text {
        visible: !list.section.loading && !list.section.error && list.section.community.length === 0
        text: I18n.t("webapps.no_webapps")
        color: Theme.textSecondary
    }
    ListView {
        id: communityList
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        spacing: Theme.space2
        model: list.section.community
        Accessible.role: Accessible.List
        Accessible.name: I18n.t("appstore.tab_webapps")
        delegate: Rectangle {
            id: row
            required property var modelData
            width: communityList.width
            height: rowLayout.implicitHeight + 2 * Theme.space3
            radius: Theme.radiusCard
            color: list.section.activeId === modelData.id ? Theme.bgSelected : Theme.bgApp
            Accessible.role: Accessible.ListItem
            Accessible.name: modelData.name + ", " + modelData.description

            ColumnLayout {
                id: rowLayout
                anchors.fill: parent
                anchors.margins: Theme.space3
                spacing: 2
                Text {
                    text: row.modelData.name
                    color: Theme.textPrimary
                    font.pixelSize: Theme.fontTitle
                    font.weight: Font.DemiBold
                }
                Text {
                    Layout.fillWidth: true
                    text: row.modelData.description
                    color: Theme.textSecondary
                    font.pixelSize: Theme.fontSecondary
                    wrapMode: Text.Wrap
                }
                Text {
                    Layout.fillWidth: true
                    text: row.modelData.url
                    color: Theme.textMuted
                    font.pixelSize: Theme.fontCaption
                    elide: Text.ElideRight
                }
                RowLayout {
                    spacing: Theme.space2
                    Button {
                        visible: !row.modelData.installed
                        text: I18n.t("appstore.install")
                        Accessible.name: I18n.t("appstore.install") + " " + row.modelData.name
                        onClicked: list.section.install(row.modelData.id)
                    }
                    Button {
                        visible: row.modelData.installed
                        text: I18n.t("appstore.open")
                        Accessible.name: I18n.t("appstore.open") + " " + row.modelData.name
                        onClicked: list.section.openWebApp(row.modelData.id)
                    }
                    Button {
                        visible: row.modelData.installed
                        kind: "secondary"
                        text: I18n.t("myapps.uninstall")
                        Accessible.name: I18n.t("myapps.uninstall") + " " + row.modelData.name
                        onClicked: list.section.uninstall(row.modelData.id)
                    }
                }
            }
        }
    }
}
