// The right column's provider panel ("hvsys-provider"): the app's inline view for the panel,
// given the room and its name, without the verified badge; a text when the panel is not (or no
// longer) registered, or not offered in this room.
import QtQuick
import kit
import Halvion 1.0

Item {
    id: content
    property MatrixClient client
    property string appId
    property string panelId
    property string roomId
    signal closeRequested()

    ProviderSlots { id: providerSlots }
    property int revision: 0
    Connections {
        target: providerSlots
        function onInlinePanelsChanged() { content.revision++ }
    }
    readonly property var registration: revision >= 0 ? providerSlots.inlinePanel(appId, panelId) : ({})
    readonly property bool found: !!registration.id
    readonly property bool available: found && revision >= 0 && providerSlots.panelAvailable(appId, panelId, roomId)
    // For the panel's header.
    readonly property string title: found ? registration.title : I18n.t("panels.provider_panel")
    readonly property string iconName: found ? registration.icon : "box"
    objectName: "providerPanelContent"

    Text {
        objectName: "providerPanelMessage"
        visible: !content.available
        anchors.centerIn: parent
        width: Math.min(parent.width - 2 * Theme.space6, 420)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        color: Theme.textSecondary
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontBody
        text: !content.found ? I18n.t("panels.provider_panel_not_found", { appId: content.appId, panelId: content.panelId })
                             : I18n.t("panels.not_available_for_chat")
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Loader {
        anchors.fill: parent
        active: content.available
        sourceComponent: ProviderInlineApp {
            client: content.client
            appId: content.appId
            appName: content.registration.title || content.appId
            panelId: content.panelId
            roomId: content.roomId
            roomName: providerSlots.roomName(content.client, content.roomId)
            showVerifiedBadge: false
            onCloseRequested: content.closeRequested()
        }
    }
}
