// Developer page: every kit component in one window, in either theme (--kit-gallery).
// Not reachable from the product's own screens.
import QtQuick
import QtQuick.Window
import QtQuick.Layouts

Window {
    id: window
    property string startThemeId: "hv-theme-dark"
    title: "Halvion kit"
    width: 1400
    // Tall screens (a tall Xvfb screen) show every card in one screenshot.
    height: Math.max(900, Math.min(Screen.height, 1800))
    visible: true
    color: Theme.bgApp
    Component.onCompleted: Theme.themeId = startThemeId

    readonly property var iconNames: ["alert-triangle", "archive", "arrow-left", "arrow-right", "at-sign", "bell-off", "bell", "bold", "check-check", "check", "chevron-down", "chevron-left", "chevron-right", "chevron-up", "circle-alert", "circle-check", "circle-x", "code", "copy", "download", "external-link", "eye-off", "eye", "file", "folder-plus", "folder", "forward", "globe", "hash", "image", "info", "italic", "key", "layout-grid", "link", "list-ordered", "list", "loader", "lock", "log-in", "log-out", "mail", "menu", "message-circle", "message-square", "mic-off", "mic", "minus", "monitor", "moon", "more-horizontal", "more-vertical", "paperclip", "pause", "pencil", "phone-off", "phone", "pin", "play", "plus", "quote", "refresh-cw", "reply", "search", "send", "settings", "shield-check", "shield", "smile", "star", "strikethrough", "sun", "trash-2", "upload", "user-plus", "user", "users", "video-off", "video", "volume-2", "x"]
    readonly property var emotionNames: ["agree", "support", "humor", "insight", "thinking", "important", "disagree", "strong"]

    component Card: Rectangle {
        property string heading
        default property alias body: cardBody.data
        width: 440
        height: cardColumn.implicitHeight + 2 * Theme.space4
        radius: Theme.radiusCard
        color: Theme.bgSurface
        border.width: 1
        border.color: Theme.border
        ColumnLayout {
            id: cardColumn
            anchors.fill: parent
            anchors.margins: Theme.space4
            spacing: Theme.space3
            Text {
                text: parent.parent.heading
                color: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontCaption
                font.weight: Theme.weightSemibold
                font.capitalization: Font.AllUppercase
                font.letterSpacing: 0.6
            }
            ColumnLayout { id: cardBody; Layout.fillWidth: true; spacing: Theme.space3 }
        }
    }
    component Caption: Text {
        color: Theme.textSecondary
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSecondary
    }

    Rectangle {
        id: topBar
        width: parent.width
        height: 56
        color: Theme.bgApp
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: Theme.space6
            anchors.rightMargin: Theme.space6
            spacing: Theme.space3
            ProductMark { size: 28 }
            Text {
                text: "Kit gallery"
                color: Theme.textPrimary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSection
                font.weight: Theme.weightSemibold
            }
            Item { Layout.fillWidth: true }
            Switch {
                text: "Light theme"
                checked: !Theme.dark
                onToggled: Theme.themeId = checked ? "hv-theme-light" : "hv-theme-dark"
            }
        }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.border }
    }

    Flickable {
        anchors.top: topBar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: flow.implicitHeight + 2 * Theme.space6
        clip: true

        Flow {
            id: flow
            x: Theme.space6
            y: Theme.space6
            width: parent.width - 2 * Theme.space6
            spacing: Theme.space4

            Card {
                heading: "Icons 16 / 18 / 20"
                Flow {
                    Layout.fillWidth: true
                    spacing: Theme.space3
                    Repeater {
                        model: window.iconNames
                        Icon { required property string modelData; name: modelData; size: 18; color: Theme.textPrimary }
                    }
                }
                RowLayout {
                    spacing: Theme.space4
                    Icon { name: "send"; size: 16; color: Theme.textSecondary }
                    Icon { name: "send"; size: 18; color: Theme.textPrimary }
                    Icon { name: "send"; size: 20; color: Theme.accent }
                    Icon { name: "trash-2"; size: 20; color: Theme.critical }
                    Icon { name: "shield-check"; size: 20; color: Theme.success }
                    Icon { name: "alert-triangle"; size: 20; color: Theme.warning }
                }
                Caption { text: "Emotions" }
                RowLayout {
                    spacing: Theme.space4
                    Repeater {
                        model: window.emotionNames
                        ColumnLayout {
                            required property string modelData
                            spacing: Theme.space1
                            Icon { Layout.alignment: Qt.AlignHCenter; name: "emotion-" + parent.modelData; size: 24; color: Theme.textPrimary }
                            Text {
                                Layout.alignment: Qt.AlignHCenter
                                text: parent.modelData
                                color: Theme.textMuted
                                font.family: Theme.fontFamily
                                font.pixelSize: 10
                            }
                        }
                    }
                }
            }

            Card {
                heading: "Buttons, text field, dialog"
                RowLayout {
                    spacing: Theme.space2
                    Button { text: "Primary"; kind: "primary" }
                    Button { text: "Secondary"; kind: "secondary" }
                    Button { text: "Ghost"; kind: "ghost" }
                    Button { text: "Delete"; kind: "danger" }
                }
                // Loaded by URL so that a field that fails to load leaves the rest of the page working.
                Loader {
                    Layout.fillWidth: true
                    Component.onCompleted: setSource("TextField.qml", { label: "Homeserver", placeholderText: "matrix.example.org" })
                }
                Loader {
                    Layout.fillWidth: true
                    Component.onCompleted: setSource("TextField.qml", { label: "User name", text: "ada", errorText: "This user name is taken." })
                }
                Dialog {
                    Layout.fillWidth: true
                    title: "Leave room?"
                    message: "You can rejoin if the room is public."
                    buttons: [
                        Button { text: "Cancel"; kind: "secondary" },
                        Button { text: "Leave"; kind: "danger" }
                    ]
                }
            }

            Card {
                heading: "Icon buttons 32 / 40"
                RowLayout {
                    spacing: Theme.space2
                    IconButton { id: focusedButton; iconName: "search"; label: "Search (focused)" }
                    IconButton { iconName: "plus"; label: "New" }
                    IconButton { iconName: "bell"; label: "Notifications"; checkable: true; checked: true }
                    IconButton { iconName: "trash-2"; label: "Delete"; tone: "danger" }
                    IconButton { iconName: "lock"; label: "Disabled"; enabled: false }
                    IconButton { iconName: "settings"; label: "Settings"; size: 40 }
                    IconButton { iconName: "message-circle"; label: "Chats"; size: 40; checkable: true; checked: true }
                    IconButton { iconName: "phone"; label: "Call"; size: 40; tone: "accent" }
                }
                Caption { text: "The first button has keyboard focus: 2 px accent ring." }
            }

            Card {
                heading: "Search field"
                SearchField { Layout.fillWidth: true }
                SearchField { Layout.fillWidth: true; text: "design review" }
            }

            Card {
                heading: "Switch"
                Switch { Layout.fillWidth: true; text: "Notification sounds"; checked: true }
                Switch { Layout.fillWidth: true; text: "Send read receipts" }
                Switch { Layout.fillWidth: true; text: "Disabled"; enabled: false; checked: true }
            }

            Card {
                heading: "Segmented control"
                SegmentedControl {
                    accessibleName: "Theme"
                    model: [{ text: "System", icon: "monitor" }, { text: "Light", icon: "sun" }, { text: "Dark", icon: "moon" }]
                    currentIndex: Theme.dark ? 2 : 1
                }
                SegmentedControl { accessibleName: "Size"; model: ["Small", "Medium", "Large"]; currentIndex: 1 }
            }

            Card {
                heading: "Tabs"
                Tabs {
                    Layout.fillWidth: true
                    accessibleName: "Room info"
                    model: [{ text: "Members", icon: "users", count: 12 }, { text: "Files", icon: "file" }, { text: "Links", icon: "link" }, { text: "Settings" }]
                }
            }

            Card {
                heading: "Badges"
                RowLayout {
                    spacing: Theme.space3
                    Badge { count: 0 }
                    Badge { count: 1 }
                    Badge { count: 12 }
                    Badge { count: 99 }
                    Badge { count: 100 }
                    Badge { count: 4321 }
                    Badge { count: 7; muted: true }
                    Caption { text: "0 hidden" }
                }
            }

            Card {
                heading: "Avatars"
                RowLayout {
                    spacing: Theme.space3
                    Avatar { size: 40; name: "Ada Lovelace"; seed: "@ada:example.org" }
                    Avatar { size: 40; name: "Grace Hopper"; seed: "@grace:example.org" }
                    Avatar { size: 40; name: "Linus"; seed: "@linus:example.org" }
                    Avatar { size: 40; name: "Design team"; seed: "!design:example.org" }
                    Avatar { size: 40; name: ""; seed: "@zoe:example.org" }
                    Avatar { size: 32; name: "Юрий Гагарин"; seed: "@yuri:example.org" }
                    Avatar { size: 24; name: "Margaret Hamilton"; seed: "@mh:example.org" }
                    Avatar { size: 16; name: "Alan Turing"; seed: "@alan:example.org" }
                    // A picture: square source, drawn as a circle.
                    Avatar {
                        size: 40
                        name: "Picture"
                        seed: "@pic:example.org"
                        source: "data:image/svg+xml;utf8,<svg xmlns='http://www.w3.org/2000/svg' width='64' height='64'><defs><linearGradient id='g' x2='1' y2='1'><stop offset='0' stop-color='%23F5A524'/><stop offset='1' stop-color='%23C2185B'/></linearGradient></defs><rect width='64' height='64' fill='url(%23g)'/><circle cx='32' cy='26' r='11' fill='white'/><rect x='14' y='42' width='36' height='30' rx='15' fill='white'/></svg>"
                    }
                }
                Flow {
                    Layout.fillWidth: true
                    spacing: Theme.space2
                    Repeater {
                        model: 16
                        Avatar { required property int index; size: 24; name: "User " + index; seed: "@user" + index + ":example.org" }
                    }
                }
            }

            Card {
                heading: "Banners"
                Banner { Layout.fillWidth: true; kind: "info"; text: "A new version is ready."; actionText: "Restart" }
                Banner { Layout.fillWidth: true; kind: "warning"; text: "Back up your message keys."; actionText: "Set up"; dismissible: true }
                Banner { Layout.fillWidth: true; kind: "critical"; text: "Connection lost. Messages will be sent when you are back online." }
            }

            Card {
                heading: "Menu and tooltip"
                RowLayout {
                    spacing: Theme.space3
                    IconButton {
                        id: menuButton
                        iconName: "more-horizontal"
                        label: "More"
                        onClicked: demoMenu.open()
                        ContextMenu {
                            id: demoMenu
                            y: parent.height + 4
                            MenuItem { text: "Reply"; iconName: "reply"; shortcutText: "R" }
                            MenuItem { text: "Edit"; iconName: "pencil"; shortcutText: "E" }
                            MenuItem { text: "Copy text"; iconName: "copy" }
                            MenuItem { text: "Pin"; iconName: "pin"; checkable: true; checked: true }
                            MenuSeparator {}
                            MenuItem { text: "Delete"; iconName: "trash-2"; danger: true }
                        }
                    }
                    Item {
                        width: 140; height: 32
                        Tooltip { id: demoTip; text: "Tooltip text"; timeout: -1; delay: 0; x: 0; y: 0 }
                    }
                }
                Item { Layout.preferredHeight: 200; Layout.fillWidth: true }
            }

            Card {
                heading: "Empty state, spinner"
                RowLayout {
                    Layout.fillWidth: true
                    EmptyState {
                        Layout.fillWidth: true
                        iconName: "message-circle"
                        title: "No chats yet"
                        hint: "Start a conversation or join a room to see it here."
                    }
                    Spinner { size: 32 }
                }
            }

            Card {
                heading: "Inline panel"
                Rectangle {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 220
                    color: "transparent"
                    border.width: 1
                    border.color: Theme.border
                    InlinePanel {
                        anchors.fill: parent
                        anchors.margins: 1
                        title: "Room settings"
                        canGoBack: true
                        actions: IconButton { iconName: "more-vertical"; label: "More" }
                        EmptyState {
                            anchors.centerIn: parent
                            iconName: "settings"
                            title: "Nothing here"
                            hint: "Panel content goes here."
                        }
                    }
                }
            }
        }
    }

    Toast { id: toast }

    Timer {
        interval: 200
        running: true
        onTriggered: {
            focusedButton.forceActiveFocus(Qt.TabFocusReason)
            toast.show("Message copied", "success", "Undo")
            toast.timeout = 600000
            demoMenu.open()
            demoTip.open()
            // The menu took focus; hand it back so the ring shows in screenshots.
            focusedButton.forceActiveFocus(Qt.TabFocusReason)
        }
    }
}
