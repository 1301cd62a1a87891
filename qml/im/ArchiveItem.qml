// The archive entry at the top of the chat list: the archive icon, "Archive", the latest
// archived chat's time and "name: preview" (or how many chats), and the archived chats' unread
// sum. Activating it opens the archive view.
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import kit
import Halvion 1.0

T.AbstractButton {
    id: item
    property int archivedCount: 0
    property int unreadCount: 0
    property string previewText
    property string timeText

    implicitHeight: 64
    leftPadding: Theme.space2
    topPadding: 0
    bottomPadding: 0
    rightPadding: Theme.space3
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: I18n.t("archive.title")
    Accessible.description: I18n.t("archive.open")
    Keys.onReturnPressed: item.clicked()
    Keys.onEnterPressed: item.clicked()
    Keys.onSpacePressed: item.clicked()

    background: Rectangle {
        color: (item.hovered || item.activeFocus) ? Theme.bgHover : "transparent"
        radius: Theme.radiusInput
        Behavior on color { ColorAnimation { duration: Theme.motionFast; easing.type: Easing.OutCubic } }
        FocusRing { target: item }
    }

    contentItem: RowLayout {
        spacing: Theme.space3
        Rectangle {
            implicitWidth: 40
            implicitHeight: 40
            radius: 20
            color: Theme.bgHover
            Icon { anchors.centerIn: parent; name: "archive"; size: 20; color: Theme.textSecondary }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            RowLayout {
                Layout.fillWidth: true
                Text {
                    Layout.fillWidth: true
                    text: I18n.t("archive.title")
                    elide: Text.ElideRight
                    color: Theme.textPrimary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    font.weight: Theme.weightSemibold
                }
                Text {
                    visible: item.timeText.length > 0
                    text: item.timeText
                    color: item.unreadCount > 0 ? Theme.accent : Theme.textMuted
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontCaption
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Text {
                    objectName: "archivePreview"
                    Layout.fillWidth: true
                    text: item.previewText.length > 0 ? item.previewText
                        : I18n.t("archive.chats_count", { count: item.archivedCount })
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    textFormat: Text.PlainText
                    color: Theme.textSecondary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSecondary
                }
                Badge { count: item.unreadCount }
            }
        }
    }
}
