// One entry of a Menu: optional icon, text, optional shortcut hint; `danger` colours it red.
import QtQuick
import QtQuick.Templates as T

T.MenuItem {
    id: item
    property string iconName
    property string shortcutText
    property bool danger: false

    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: 32
    leftPadding: Theme.space2 + 2
    rightPadding: Theme.space2 + 2
    spacing: Theme.space2 + 2
    hoverEnabled: true
    Accessible.role: Accessible.MenuItem
    Accessible.name: text

    readonly property color tint: !enabled ? Theme.textMuted : danger ? Theme.critical : Theme.textPrimary

    contentItem: Row {
        spacing: item.spacing
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: item.iconName
            visible: item.iconName.length > 0
            size: 16
            color: item.danger ? Theme.critical : (item.enabled ? Theme.textSecondary : Theme.textMuted)
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            width: item.availableWidth - (item.iconName.length > 0 ? 16 + item.spacing : 0)
                   - (hint.visible ? hint.implicitWidth + item.spacing : 0)
            text: item.text
            color: item.tint
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            elide: Text.ElideRight
        }
        Text {
            id: hint
            anchors.verticalCenter: parent.verticalCenter
            text: item.shortcutText
            visible: text.length > 0
            color: Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontCaption
        }
    }
    indicator: Icon {
        x: item.width - width - Theme.space2
        anchors.verticalCenter: parent.verticalCenter
        name: item.checkable && item.checked ? "check" : ""
        visible: item.checkable && item.checked
        size: 16
        color: Theme.accent
    }
    background: Rectangle {
        implicitWidth: 192
        radius: Theme.radiusInput
        color: item.highlighted ? (item.danger ? Qt.rgba(Theme.critical.r, Theme.critical.g, Theme.critical.b, 0.14) : Theme.bgHover)
                                : "transparent"
    }
}
