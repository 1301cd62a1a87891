// Draws a list of body blocks (see the block model): paragraphs, headings, quotes, lists, code,
// rules and tables. Quotes and list items hold block lists themselves.
import QtQuick
import Halvion 1.0
import kit

Column {
    id: list
    property var blocks: []
    property var palette: ({})
    property var revealed: []
    property color textColor: Theme.textPrimary
    signal spoilerToggled(int id)
    spacing: Theme.space2

    Repeater {
        model: list.blocks
        delegate: Loader {
            id: blockLoader
            required property var modelData
            required property int index
            width: list.width
            readonly property var block: modelData
            readonly property bool first: index === 0
            sourceComponent: {
                switch (modelData.kind) {
                case "heading": return headingC
                case "quote": return quoteC
                case "list": return listC
                case "code": return codeC
                case "rule": return ruleC
                case "table": return tableC
                default: return textC
                }
            }
        }
    }

    Component {
        id: textC
        RunsText {
            width: parent ? parent.width : 0
            runs: parent && parent.block.runs ? parent.block.runs : []
            palette: list.palette
            revealed: list.revealed
            color: list.textColor
            font.italic: list.italic
            onSpoilerToggled: (id) => list.spoilerToggled(id)
        }
    }
    Component {
        id: headingC
        RunsText {
            readonly property int step: parent ? parent.block.level : 4
            width: parent ? parent.width : 0
            topPadding: parent && !parent.first ? Theme.space2 : 0
            runs: parent && parent.block.runs ? parent.block.runs : []
            palette: list.palette
            revealed: list.revealed
            color: list.textColor
            font.weight: Theme.weightSemibold
            font.pixelSize: [0, 28, 24, 20, 18, 16, 14][Math.max(1, Math.min(6, step))]
            Accessible.role: Accessible.Heading
            onSpoilerToggled: (id) => list.spoilerToggled(id)
        }
    }
    Component {
        id: quoteC
        Item {
            width: parent ? parent.width : 0
            height: quoteBody.height
            Rectangle { width: 3; height: parent.height; radius: 1; color: Theme.textMuted }
            Loader {
                id: quoteBody
                x: Theme.space3
                width: parent.width - x
                source: "BlockList.qml"
                onLoaded: {
                    item.width = Qt.binding(() => quoteBody.width)
                    item.blocks = parent.parent.block.children || []
                    item.palette = list.palette
                    item.revealed = Qt.binding(() => list.revealed)
                    item.textColor = Theme.textSecondary
                    item.italic = true
                    item.spoilerToggled.connect(list.spoilerToggled)
                }
            }
        }
    }
    property bool italic: false
    Component {
        id: listC
        Column {
            id: listCol
            readonly property var b: parent ? parent.block : ({})
            width: parent ? parent.width : 0
            spacing: Theme.space1
            Repeater {
                model: listCol.b.items || []
                delegate: Row {
                    required property var modelData
                    required property int index
                    width: listCol.width
                    Text {
                        width: 24
                        horizontalAlignment: Text.AlignRight
                        rightPadding: Theme.space2
                        text: listCol.b.ordered ? ((listCol.b.start || 1) + index) + "." : "\u2022"
                        color: list.textColor
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontBody
                    }
                    Loader {
                        id: itemBody
                        width: listCol.width - 24
                        source: "BlockList.qml"
                        onLoaded: {
                            item.width = Qt.binding(() => itemBody.width)
                            item.blocks = modelData
                            item.palette = list.palette
                            item.revealed = Qt.binding(() => list.revealed)
                            item.textColor = list.textColor
                            item.spacing = Theme.space1
                            item.spoilerToggled.connect(list.spoilerToggled)
                        }
                    }
                }
            }
        }
    }
    Component {
        id: codeC
        CodeBlock {
            width: parent ? parent.width : 0
            block: parent ? parent.block : ({})
        }
    }
    Component {
        id: ruleC
        Rectangle { width: parent ? parent.width : 0; height: 1; color: Theme.border }
    }
    Component {
        id: tableC
        Grid {
            id: grid
            readonly property var b: parent ? parent.block : ({})
            columns: b.rows && b.rows.length > 0 ? b.rows[0].length : 1
            columnSpacing: Theme.space3
            rowSpacing: Theme.space1
            Repeater {
                model: {
                    var cells = []
                    for (var r = 0; r < (grid.b.rows || []).length; ++r)
                        for (var c = 0; c < grid.b.rows[r].length; ++c) cells.push(grid.b.rows[r][c])
                    return cells
                }
                delegate: RunsText {
                    required property var modelData
                    runs: modelData.blocks.length > 0 && modelData.blocks[0].runs ? modelData.blocks[0].runs : []
                    palette: list.palette
                    revealed: list.revealed
                    color: list.textColor
                    font.weight: modelData.header ? Theme.weightSemibold : Theme.weightRegular
                }
            }
        }
    }
}
