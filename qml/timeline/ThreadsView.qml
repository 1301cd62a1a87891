// The threads view of a room, in place of the message list and the composer while it is open:
// a header strip (back, title), then either the list of threads (filter and sort menus) or the
// conversation of the selected thread with its own one-line composer.
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Halvion 1.0
import kit

FocusScope {
    id: view
    objectName: "threadsView"
    property MatrixClient client: null
    property string roomId: ""
    // "" shows the list.
    property string threadId: ""
    signal closeRequested()
    Accessible.role: Accessible.Pane
    Accessible.name: I18n.t("thread.threads")

    function back() {
        if (threadId.length > 0) threadId = ""
        else closeRequested()
    }
    Keys.onEscapePressed: back()

    Rectangle { anchors.fill: parent; color: Theme.bgSurface }
    // Clicks and wheel turns stay in the view, not the list underneath.
    MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons; onWheel: (w) => w.accepted = true }

    ThreadListModel {
        id: listModel
        client: view.client
        roomId: view.roomId
    }
    ThreadConversation {
        id: conversation
        client: view.client
        roomId: view.roomId
        rootId: view.threadId
        showReadReceipts: SettingsStore.showReadReceipts
        onSent: replyField.text = ""
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        // ThreadsHeader
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: Theme.space2
            spacing: Theme.space2
            IconButton {
                objectName: "threadsBack"
                iconName: "arrow-left"
                label: view.threadId.length > 0 ? I18n.t("thread.back_to_list") : I18n.t("common.close")
                onClicked: view.back()
            }
            Text {
                Layout.fillWidth: true
                text: I18n.t("thread.threads")
                color: Theme.textPrimary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontTitle
                font.weight: Theme.weightSemibold
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Button {
                id: filterButton
                objectName: "threadFilter"
                visible: view.threadId.length === 0
                kind: "secondary"
                text: I18n.t(listModel.filter === "participated" ? "thread.filter_participated"
                           : listModel.filter === "unread" ? "thread.filter_unread" : "thread.filter_all")
                onClicked: { sortMenu.close(); filterMenu.open() }
                Menu {
                    id: filterMenu
                    y: filterButton.height
                    MenuItem { text: I18n.t("thread.filter_all"); onTriggered: listModel.filter = "all" }
                    MenuItem { text: I18n.t("thread.filter_participated"); onTriggered: listModel.filter = "participated" }
                    MenuItem { text: I18n.t("thread.filter_unread"); onTriggered: listModel.filter = "unread" }
                }
            }
            Button {
                id: sortButton
                objectName: "threadSort"
                visible: view.threadId.length === 0
                kind: "secondary"
                text: I18n.t(listModel.sort === "created" ? "thread.sort_created"
                           : listModel.sort === "popular" ? "thread.sort_popular" : "thread.sort_recent")
                Accessible.name: I18n.t("thread.sort") + ": " + text
                onClicked: { filterMenu.close(); sortMenu.open() }
                Menu {
                    id: sortMenu
                    y: sortButton.height
                    MenuItem { text: I18n.t("thread.sort_recent"); onTriggered: listModel.sort = "recent" }
                    MenuItem { text: I18n.t("thread.sort_created"); onTriggered: listModel.sort = "created" }
                    MenuItem { text: I18n.t("thread.sort_popular"); onTriggered: listModel.sort = "popular" }
                }
            }
        }
        Rectangle { Layout.fillWidth: true; height: 1; color: Theme.border }

        // ThreadList
        Item {
            visible: view.threadId.length === 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            Column {
                anchors.centerIn: parent
                spacing: Theme.space2
                visible: listModel.error.length > 0 || listModel.threads.length === 0
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    text: listModel.isLoading ? I18n.t("thread.loading")
                        : listModel.error.length > 0 ? listModel.error : I18n.t("thread.empty")
                    color: Theme.textPrimary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: listModel.error.length === 0 && !listModel.isLoading
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    text: I18n.t("thread.empty_hint")
                    color: Theme.textMuted
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSecondary
                }
                Button {
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: listModel.error.length > 0 && !listModel.isLoading
                    text: I18n.t("common.try_again")
                    onClicked: listModel.refresh()
                }
            }
            ListView {
                id: threadList
                objectName: "threadList"
                anchors.fill: parent
                clip: true
                model: listModel.threads
                Accessible.role: Accessible.List
                Accessible.name: I18n.t("thread.threads")
                // ThreadItem
                delegate: T.ItemDelegate {
                    id: item
                    required property var modelData
                    width: threadList.width
                    height: 76
                    hoverEnabled: true
                    focusPolicy: Qt.StrongFocus
                    Accessible.role: Accessible.ListItem
                    Accessible.name: modelData.senderName + ": " + modelData.preview + ", "
                                     + I18n.t("thread.reply_count", { count: modelData.replyCount })
                                     + (modelData.hasUnread ? ", " + I18n.t("thread.new_badge") : "")
                    onClicked: view.threadId = modelData.rootEventId
                    Keys.onReturnPressed: view.threadId = modelData.rootEventId
                    background: Rectangle {
                        color: item.hovered || item.activeFocus ? Theme.bgHover : "transparent"
                        FocusRing { target: item; shown: item.activeFocus }
                    }
                    contentItem: RowLayout {
                        spacing: Theme.space3
                        Avatar { size: 40; source: item.modelData.senderAvatar; name: item.modelData.senderName; seed: item.modelData.senderId }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            RowLayout {
                                Layout.fillWidth: true
                                Text { text: item.modelData.senderName; textFormat: Text.PlainText; color: Theme.textPrimary; font.family: Theme.fontFamily; font.pixelSize: Theme.fontBody; font.weight: Theme.weightMedium }
                                Rectangle {
                                    visible: item.modelData.hasUnread
                                    implicitWidth: newText.implicitWidth + Theme.space2 * 2
                                    implicitHeight: 18
                                    radius: 9
                                    color: Theme.accent
                                    Text { id: newText; anchors.centerIn: parent; text: I18n.t("thread.new_badge"); color: Theme.colorOnAccent; font.family: Theme.fontFamily; font.pixelSize: Theme.fontCaption }
                                }
                                Item { Layout.fillWidth: true }
                                Text { text: item.modelData.time; color: Theme.textMuted; font.family: Theme.fontFamily; font.pixelSize: Theme.fontCaption }
                            }
                            Text { Layout.fillWidth: true; text: item.modelData.preview; textFormat: Text.PlainText; elide: Text.ElideRight; color: Theme.textSecondary; font.family: Theme.fontFamily; font.pixelSize: Theme.fontSecondary }
                            Text {
                                text: I18n.t("thread.reply_count", { count: item.modelData.replyCount }) + " · "
                                      + I18n.t("thread.participant_count", { count: item.modelData.participantCount })
                                color: Theme.textMuted
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.fontCaption
                            }
                        }
                    }
                    leftPadding: Theme.space4
                    rightPadding: Theme.space4
                }
            }
        }

        // ThreadTimelineView
        ListView {
            id: messages
            objectName: "threadMessages"
            visible: view.threadId.length > 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: Theme.space2
            topMargin: Theme.space3
            bottomMargin: Theme.space3
            model: conversation.messages
            onCountChanged: Qt.callLater(positionViewAtEnd)
            Accessible.role: Accessible.List
            Accessible.name: I18n.t("thread.conversation")
            delegate: Item {
                id: msg
                required property var modelData
                width: messages.width
                height: bubble.height
                Accessible.role: Accessible.ListItem
                Accessible.name: (modelData.isRoot ? I18n.t("thread.root_label", { name: modelData.senderName }) : modelData.senderName)
                                 + ": " + modelData.body + ", " + modelData.time
                Rectangle {
                    id: bubble
                    readonly property real maxWidth: msg.modelData.isRoot ? msg.width - Theme.space4 * 2 : msg.width * 0.85
                    x: msg.modelData.isRoot || !msg.modelData.isOwn ? Theme.space4 : msg.width - width - Theme.space4
                    width: msg.modelData.isRoot ? maxWidth : Math.min(maxWidth, Math.max(bodyText.implicitWidth, head.implicitWidth) + Theme.space3 * 2)
                    height: col.implicitHeight + Theme.space2 * 2
                    radius: Theme.radiusBubble
                    color: msg.modelData.isRoot ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.12)
                         : msg.modelData.isOwn ? Theme.bubbleOwn : Theme.bubbleOther
                    Column {
                        id: col
                        x: Theme.space3
                        y: Theme.space2
                        width: bubble.width - Theme.space3 * 2
                        spacing: 2
                        Text {
                            id: head
                            text: msg.modelData.isRoot ? I18n.t("thread.root_label", { name: msg.modelData.senderName }) : msg.modelData.senderName
                            textFormat: Text.PlainText
                            color: Theme.textSecondary
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontCaption
                            font.weight: Theme.weightSemibold
                        }
                        Text {
                            id: bodyText
                            width: Math.min(implicitWidth, col.width)
                            text: msg.modelData.body
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: Theme.textPrimary
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontBody
                        }
                        Text {
                            text: msg.modelData.time
                            color: Theme.textMuted
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontCaption
                        }
                    }
                }
            }
        }
        Rectangle { visible: view.threadId.length > 0; Layout.fillWidth: true; height: 1; color: Theme.border }
        RowLayout {
            visible: view.threadId.length > 0
            Layout.fillWidth: true
            Layout.margins: Theme.space2
            spacing: Theme.space2
            TextField {
                id: replyField
                objectName: "threadReplyField"
                Layout.fillWidth: true
                placeholderText: I18n.t("thread.reply_placeholder")
                onAccepted: conversation.send(text)
            }
            Button {
                objectName: "threadSend"
                text: I18n.t("thread.send")
                enabled: replyField.text.trim().length > 0 && !conversation.sending
                onClicked: conversation.send(replyField.text)
            }
        }
    }
    onThreadIdChanged: if (threadId.length > 0) replyField.forceFieldFocus()
}
