// The compact provider panel above a chat's timeline: the app's inline view for one of its
// panels, with the panel's title and a close button. No room name is passed to the app.
import QtQuick
import QtQuick.Layouts
import kit
import Halvion 1.0

Rectangle {
    id: compact
    property MatrixClient client
    property string appId
    property string panelId
    property string roomId
    signal closeRequested()

    ProviderSlots { id: providerSlots }
    property int revision: 0
    Connections {
        target: providerSlots
        function onInlinePanelsChanged() { compact.revision++ }
    }
    readonly property var registration: revision >= 0 ? providerSlots.inlinePanel(appId, panelId) : ({})
    // A registration that went away (the app unregistered it, or was removed) closes the panel.
    property bool registered: false
    onRegistrationChanged: {
        if (registration.id) registered = true
        else if (registered) Qt.callLater(compact.closeRequested)
    }

    objectName: "providerCompactPanel"
    color: Theme.bgSurface
    Accessible.role: Accessible.Pane
    Accessible.name: registration.title || ""
    Keys.onEscapePressed: compact.closeRequested()

    RowLayout {
        id: titleRow
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: Theme.space4
        anchors.rightMargin: Theme.space2
        height: 36
        spacing: Theme.space2
        Icon { name: compact.registration.icon || "box"; size: 16 }
        Text {
            Layout.fillWidth: true
            text: compact.registration.title || ""
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSecondary
            font.weight: Theme.weightSemibold
            elide: Text.ElideRight
            Accessible.ignored: true
        }
        IconButton {
            objectName: "providerCompactClose"
            iconName: "x"
            label: I18n.t("common.close")
            onClicked: compact.closeRequested()
        }
    }
    ProviderInlineApp {
        anchors.top: titleRow.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: divider.top
        client: compact.client
        appId: compact.appId
        appName: compact.registration.title || compact.appId
        panelId: compact.panelId
        roomId: compact.roomId
        onCloseRequested: compact.closeRequested()
    }
    Rectangle { id: divider; anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.border }
}
