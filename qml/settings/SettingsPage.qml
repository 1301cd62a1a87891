// The frame of one settings screen: the panel header with its back control (which clears the
// choice) and the screen's groups in a scrolling column.
import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import kit
import Halvion 1.0

InlinePanel {
    id: page
    property NavigationStore navigation
    default property alias groups: column.data
    canGoBack: true
    closable: false
    onBackRequested: if (navigation) navigation.selectSettingsSection("")

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 2 * Theme.space6
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            Accessible.name: page.title
        }
        ColumnLayout {
            id: column
            x: Theme.space6
            y: Theme.space6
            width: Math.min(flick.width - 2 * Theme.space6, 640)
            spacing: Theme.space6
        }
    }
}
