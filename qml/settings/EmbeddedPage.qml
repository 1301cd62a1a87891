// A settings screen that is a component of its own, built apart from the settings (devices,
// recovery key). It fills the panel below the header when this build has it; until then the
// panel stays empty. The page gets the running client and the navigation store when it
// declares them.
import QtQuick
import kit
import Halvion 1.0

InlinePanel {
    id: page
    property NavigationStore navigation
    property AccountSettings account
    property string fileName
    property MatrixClient client
    // Shown above the page (the security section's storage-key line).
    property Component above: null
    readonly property string pageSource: account ? account.pageSource(fileName) : ""
    readonly property alias item: loader.item
    canGoBack: true
    closable: false
    onBackRequested: if (navigation) navigation.selectSettingsSection("")

    Loader {
        id: aboveLoader
        x: Theme.space6
        y: active ? Theme.space6 : 0
        width: Math.min(parent.width - 2 * Theme.space6, 640)
        active: !!page.above
        sourceComponent: page.above
    }
    Loader {
        id: loader
        anchors.fill: parent
        anchors.topMargin: aboveLoader.active ? aboveLoader.y + aboveLoader.height + Theme.space4 : 0
        active: page.pageSource.length > 0
        source: page.pageSource
        focus: true
        onLoaded: {
            if (item.hasOwnProperty("client")) item.client = Qt.binding(() => page.client)
            if (item.hasOwnProperty("navigation")) item.navigation = Qt.binding(() => page.navigation)
        }
    }
}
