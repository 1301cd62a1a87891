// One member in a list: picture, name ("you" for the user), user ID with a copy control and
// the role or invitation tag. Clicking another member opens their profile.
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Halvion 1.0
import kit

T.AbstractButton {
    id: control
    property var member: ({})
    property var copy: function(value) {}
    readonly property bool isSelf: !!member.isSelf
    readonly property string tag: member.membership === "invite" ? I18n.t("room_info.invited") : (member.roleText || "")
    implicitHeight: 56
    focusPolicy: isSelf ? Qt.NoFocus : Qt.StrongFocus
    hoverEnabled: !isSelf
    Accessible.role: Accessible.ListItem
    Accessible.name: (member.name || member.userId || "") + (isSelf ? " (" + I18n.t("room_info.you") + ")" : "")
        + (tag.length > 0 ? ", " + (member.tagIcon ? member.tagIcon + " " : "") + tag : "")
    Accessible.description: member.userId || ""
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    background: Rectangle {
        radius: Theme.radiusInput
        color: control.down ? Theme.bgSelected : control.hovered ? Theme.bgHover : "transparent"
        FocusRing { target: control; targetRadius: Theme.radiusInput }
    }
    contentItem: RowLayout {
        spacing: Theme.space3
        Item {
            Layout.leftMargin: Theme.space2
            implicitWidth: 36
            implicitHeight: 36
            Avatar {
                anchors.fill: parent
                size: 36
                name: control.member.name || ""
                seed: control.member.userId || ""
                source: control.member.avatarUrl || ""
            }
            Rectangle {
                visible: control.member.presence === "online" || control.member.presence === "unavailable"
                width: 10
                height: 10
                radius: 5
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                color: control.member.presence === "online" ? Theme.success : Theme.warning
                border.width: 2
                border.color: Theme.bgSurface
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            Text {
                Layout.fillWidth: true
                text: (control.member.name || control.member.userId || "")
                    + (control.isSelf ? " (" + I18n.t("room_info.you") + ")" : "")
                elide: Text.ElideRight
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                font.weight: Theme.weightMedium
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.space1
                Text {
                    Layout.fillWidth: true
                    text: control.member.userId || ""
                    elide: Text.ElideMiddle
                    textFormat: Text.PlainText
                    color: Theme.textSecondary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSecondary
                }
            }
        }
        Rectangle {
            visible: control.tag.length > 0
            implicitWidth: tagContent.implicitWidth + 2 * Theme.space2
            implicitHeight: 22
            radius: Theme.radiusInput
            color: Theme.bgSelected
            Row {
                id: tagContent
                anchors.centerIn: parent
                spacing: Theme.space1
                // The room's icon for this tag, when it has one.
                TagIconGlyph {
                    objectName: "memberTagIcon"
                    anchors.verticalCenter: parent.verticalCenter
                    text: control.member.tagIcon || ""
                    image: control.member.tagIconImage || ""
                }
                Text {
                    id: tagText
                    anchors.verticalCenter: parent.verticalCenter
                    text: control.tag
                    textFormat: Text.PlainText
                    color: control.member.role === "admin" ? Theme.accent : Theme.textSecondary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontCaption
                    font.weight: Theme.weightMedium
                }
            }
        }
        CopyButton {
            Layout.rightMargin: Theme.space2
            value: control.member.userId || ""
            copy: control.copy
        }
    }
}
