// The open inline panel in the main column: frame with title, back (with a stacked panel) or
// close; the content of each type comes from the feature that owns it.
import QtQuick
import kit
import Halvion 1.0

InlinePanel {
    id: host
    property NavigationStore navigation
    // Looks up a room's row ({} when the room is not in the list).
    property var findRoom: function(roomId) { return ({}) }
    // Content components by panel type, registered by the features that own them.
    property var panelComponents: ({})

    readonly property string panelType: navigation ? navigation.inlinePanel : ""
    readonly property var props: navigation ? navigation.inlinePanelProps : ({})
    readonly property string roomId: props.roomId ? props.roomId : (navigation ? navigation.selectedRoomId : "")
    readonly property var room: panelType.length > 0 ? findRoom(roomId) : ({})
    readonly property bool roomMissing: navigation && navigation.isRoomBoundPanel(panelType) && !room.roomId
    readonly property var titleInfo: navigation && panelType.length > 0
        ? navigation.panelTitle(panelType, props, !!room.isDirect) : ({ key: "", fallback: "" })

    // A provider's panel is titled by its registration ("Provider Panel" without one).
    ProviderSlots { id: providerSlots }
    property int providerRevision: 0
    Connections {
        target: providerSlots
        function onInlinePanelsChanged() { host.providerRevision++ }
    }
    readonly property var providerPanel: panelType === "hvsys-provider" && providerRevision >= 0
        ? providerSlots.inlinePanel(props.appId || "", props.panelId || "") : ({})
    title: panelType === "hvsys-provider" ? (providerPanel.title || I18n.t("panels.provider_panel"))
        : titleInfo.key ? I18n.tOr(titleInfo.key, titleInfo.fallback) : titleInfo.fallback
    iconName: panelType === "hvsys-provider" ? (providerPanel.icon || "box") : ""
    canGoBack: navigation ? navigation.panelStackDepth > 0 : false
    closable: !canGoBack
    onBackRequested: navigation.goBackPanel()
    onCloseRequested: navigation.closeInlinePanel()

    Loader {
        id: content
        anchors.fill: parent
        sourceComponent: !host.roomMissing && host.panelComponents[host.panelType] ? host.panelComponents[host.panelType] : null
    }
    Text {
        visible: content.status !== Loader.Ready
        anchors.centerIn: parent
        width: Math.min(parent.width - 2 * Theme.space6, 420)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        color: Theme.textSecondary
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontBody
        text: host.roomMissing ? I18n.t("invite.room_not_found")
            : host.panelType === "hvsys-provider"
                ? I18n.t("panels.provider_panel_not_found", { appId: host.props.appId || "", panelId: host.props.panelId || "" })
                : I18n.t("panels.not_implemented", { panel: host.panelType })
    }
}
