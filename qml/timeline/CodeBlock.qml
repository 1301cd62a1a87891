// A code block: language header, copy chip ("Copied" for 1.5 s), highlighted code that scrolls
// both ways, and for blocks over 14 lines a 300 px collapsed height with a fade and a toggle.
import QtQuick
import Halvion 1.0
import kit

Rectangle {
    id: code
    property var block: ({})
    property bool expanded: false
    property bool copied: false
    readonly property bool collapsible: !!block.collapsible
    readonly property bool collapsed: collapsible && !expanded
    readonly property string language: {
        var l = block.language || ""
        return l.length > 0 ? l : I18n.t("common.code")
    }
    radius: Theme.radiusInput
    color: Theme.dark ? "#272822" : "#F6F8FA"
    border.color: Theme.border
    height: header.height + view.height + (toggle.visible ? toggle.height : 0)
    clip: true

    Item {
        id: header
        width: parent.width
        height: 28
        Text {
            anchors.left: parent.left
            anchors.leftMargin: Theme.space3
            anchors.verticalCenter: parent.verticalCenter
            text: code.language
            color: Theme.textSecondary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontCaption
        }
        Rectangle {
            id: chip
            anchors.right: parent.right
            anchors.rightMargin: Theme.space2
            anchors.verticalCenter: parent.verticalCenter
            height: 20
            width: chipText.implicitWidth + 2 * Theme.space2
            radius: 10
            color: chipArea.containsMouse || chipArea.activeFocus ? Theme.bgHover : "transparent"
            border.color: Theme.border
            Text {
                id: chipText
                anchors.centerIn: parent
                text: code.copied ? I18n.t("common.copied") : I18n.t("common.copy")
                color: Theme.textSecondary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontCaption
            }
            MouseArea {
                id: chipArea
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                activeFocusOnTab: true
                Accessible.role: Accessible.Button
                Accessible.name: chipText.text
                onClicked: code.copy()
                Keys.onSpacePressed: code.copy()
                Keys.onReturnPressed: code.copy()
            }
        }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.border }
    }
    Timer { id: copiedTimer; interval: 1500; onTriggered: code.copied = false }
    function copy() {
        TimelineText.copyText(block.code || "")
        copied = true
        copiedTimer.restart()
    }

    Flickable {
        id: view
        anchors.top: header.bottom
        width: parent.width
        height: code.collapsed ? Math.min(300 - header.height, codeText.height) : codeText.height
        contentWidth: codeText.width
        contentHeight: codeText.height
        flickableDirection: Flickable.AutoFlickIfNeeded
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        interactive: contentWidth > width || contentHeight > height
        TextEdit {
            id: codeText
            padding: Theme.space3
            readOnly: true
            selectByMouse: true
            textFormat: TextEdit.RichText
            // Highlighting is done only when the block is drawn.
            text: code.block.highlightable ? TimelineText.codeHtml(code.block.code || "", code.block.highlighter || "", Theme.dark)
                                           : TimelineText.codeHtml(code.block.code || "", "", Theme.dark)
            color: Theme.textPrimary
            selectionColor: Theme.accent
            font.family: Theme.monoFamily
            font.pixelSize: Theme.fontSecondary
        }
    }
    Rectangle {
        visible: code.collapsed
        anchors.bottom: view.bottom
        width: parent.width
        height: 40
        gradient: Gradient {
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 1; color: code.color }
        }
    }
    Text {
        id: toggle
        visible: code.collapsible
        anchors.top: view.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        height: visible ? 28 : 0
        verticalAlignment: Text.AlignVCenter
        text: code.expanded ? I18n.t("common.collapse") : I18n.t("common.expand")
        color: Theme.accent
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontCaption
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: toggle.text
            onClicked: code.expanded = !code.expanded
            Keys.onSpacePressed: code.expanded = !code.expanded
        }
    }
}
