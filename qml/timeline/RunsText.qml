// One block's inline runs as selectable rich text. The markup comes from TimelineText.runsHtml,
// which escapes every text; links open in the system browser, spoilers toggle on click, Enter
// or Space.
import QtQuick
import Halvion 1.0
import kit

TextEdit {
    id: t
    property var runs: []
    property var palette: ({})
    property var revealed: []
    signal spoilerToggled(int id)
    readonly property bool hasSpoiler: {
        for (var i = 0; i < runs.length; ++i) if (runs[i].spoilerId !== undefined) return true
        return false
    }
    textFormat: TextEdit.RichText
    // Passing pictureRevision draws the text again when one of its pictures arrives.
    text: TimelineText.runsHtml(runs, palette, revealed, 18, TimelineText.pictureRevision)
    readOnly: true
    selectByMouse: true
    selectByKeyboard: true
    persistentSelection: false
    wrapMode: TextEdit.Wrap
    color: Theme.textPrimary
    selectionColor: Theme.accent
    selectedTextColor: Theme.colorOnAccent
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontBody
    activeFocusOnTab: hasSpoiler
    onLinkActivated: (link) => {
        if (link.startsWith("spoiler:")) t.spoilerToggled(parseInt(link.substring(8)))
        else TimelineText.openLink(link)
    }
    Keys.onPressed: (event) => {
        if (!hasSpoiler) return
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            for (var i = 0; i < runs.length; ++i)
                if (runs[i].spoilerId !== undefined) { t.spoilerToggled(runs[i].spoilerId); break }
            event.accepted = true
        }
    }
    HoverHandler { cursorShape: t.hoveredLink ? Qt.PointingHandCursor : Qt.IBeamCursor }
}
