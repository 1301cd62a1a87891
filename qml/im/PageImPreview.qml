// Developer preview of the main screen with sample rows (--page-im-preview), for looking at
// the layout without a homeserver. Not reachable from the product.
import QtQuick
import QtQuick.Window
import Halvion 1.0
import kit

Window {
    id: window
    property string startThemeId
    property string previewPanel
    title: "Halvion - main screen preview (developer)"
    width: 1280
    height: 800
    visible: true
    color: Theme.bgApp

    Component.onCompleted: {
        if (startThemeId.length > 0) Theme.themeId = startThemeId
        if (previewPanel.length > 0) navigation.openInlinePanel(previewPanel, {})
    }

    readonly property double now: Date.now()
    readonly property double hour: 3600 * 1000

    NavigationStore { id: navigation }

    StaticRoomListModel {
        id: direct
        rows: [
            { roomId: "!preview-anna", name: "Anna Petrova", preview: "See you at the station at nine?", timestamp: window.now - 0.2 * window.hour, unreadCount: 2, highlightCount: 1, isDirect: true },
            { roomId: "!preview-boris", name: "Boris", preview: "The build is green again", timestamp: window.now - 3 * window.hour, unreadCount: 0, isDirect: true },
            { roomId: "!preview-chen", name: "Chen Wei", preview: "Photo", timestamp: window.now - 26 * window.hour, unreadCount: 128, isDirect: true },
            { roomId: "!preview-dana", name: "Dana", preview: "", timestamp: 0, isDirect: true },
            { roomId: "!preview-eli", name: "eli", preview: "A much longer message that goes on and on past the fifty character preview limit", timestamp: window.now - 4 * 24 * window.hour, unreadCount: 5, isDirect: true },
            { roomId: "!preview-fatima", name: "Fatima Zahra", preview: "Thanks!", timestamp: window.now - 40 * 24 * window.hour, isDirect: true }
        ]
    }
    StaticRoomListModel {
        id: groups
        rows: [
            { roomId: "!preview-team", name: "Release team", preview: "Tagging 1.4 tonight", timestamp: window.now - 1 * window.hour, unreadCount: 12 },
            { roomId: "!preview-hike", name: "Weekend hikes", preview: "Who has a spare tent?", timestamp: window.now - 50 * window.hour, unreadCount: 0 },
            { roomId: "!preview-unnamed", name: "", preview: "hello", timestamp: window.now - 9 * 24 * window.hour }
        ]
    }

    PageIM {
        anchors.fill: parent
        focus: true
        navigation: navigation
        directRooms: direct
        groupRooms: groups
        userName: "Preview User"
        userId: "@preview:localhost"
    }

    Rectangle {
        anchors.bottom: parent.bottom
        anchors.right: parent.right
        anchors.margins: Theme.space2
        width: tag.implicitWidth + 2 * Theme.space2
        height: tag.implicitHeight + Theme.space1
        radius: Theme.radiusInput
        color: Theme.warning
        opacity: 0.9
        Text {
            id: tag
            anchors.centerIn: parent
            text: "Developer preview - sample data"
            color: "#000000"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontCaption
        }
    }
}
