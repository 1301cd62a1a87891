// The composer's emotion picker, an inline card above the composer: a header with the one
// "Emotions" tab, the inactive "More" and a close button; below, the eight emotions. A choice
// hands its shortcode to the composer and closes the card.
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Halvion 1.0
import kit

FocusScope {
    id: form
    objectName: "emotionForm"
    signal shortcodeChosen(string shortcode)
    signal closed()

    readonly property var emotions: TimelineText.emotions()
    implicitHeight: card.implicitHeight
    Accessible.role: Accessible.Form
    Accessible.name: I18n.t("emotions.tab_emotions")

    function focusFirst() { var b = repeater.itemAt(0); if (b) b.forceActiveFocus(Qt.TabFocusReason) }
    function choose(i) {
        shortcodeChosen(emotions[i].shortcode)
        closed()
    }

    Rectangle {
        id: card
        width: parent.width
        implicitHeight: column.implicitHeight + Theme.space2 * 2
        radius: Theme.radiusCard
        color: Theme.bgElevated
        border.color: Theme.border
        ColumnLayout {
            id: column
            x: Theme.space3
            y: Theme.space2
            width: parent.width - Theme.space3 * 2
            spacing: Theme.space2
            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.space3
                Text {
                    text: I18n.t("emotions.tab_emotions")
                    color: Theme.textPrimary
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    font.weight: Theme.weightSemibold
                    Accessible.role: Accessible.PageTab
                    Accessible.name: text
                    Accessible.selected: true
                }
                // Room for more tabs later; not a control yet.
                Text {
                    text: I18n.t("emotions.get_more")
                    color: Theme.textMuted
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Item { Layout.fillWidth: true }
                IconButton {
                    objectName: "emotionFormClose"
                    iconName: "x"
                    label: I18n.t("common.close")
                    onClicked: form.closed()
                }
            }
            Row {
                spacing: Theme.space1
                Accessible.role: Accessible.ToolBar
                Accessible.name: I18n.t("chat.emotions")
                Repeater {
                    id: repeater
                    model: form.emotions
                    delegate: T.AbstractButton {
                        id: emo
                        required property var modelData
                        required property int index
                        objectName: "pickEmotion_" + modelData.id
                        width: 36
                        height: 36
                        hoverEnabled: true
                        focusPolicy: Qt.StrongFocus
                        Accessible.role: Accessible.Button
                        Accessible.name: I18n.t(modelData.labelKey)
                        onClicked: form.choose(index)
                        Keys.onReturnPressed: form.choose(index)
                        Keys.onEnterPressed: form.choose(index)
                        Keys.onLeftPressed: { var b = repeater.itemAt(index - 1); if (b) b.forceActiveFocus(Qt.BacktabFocusReason) }
                        Keys.onRightPressed: { var b = repeater.itemAt(index + 1); if (b) b.forceActiveFocus(Qt.TabFocusReason) }
                        contentItem: Item {
                            Icon {
                                anchors.centerIn: parent
                                name: "emotion-" + emo.modelData.id
                                size: 24
                                color: Theme.textPrimary
                            }
                        }
                        background: Rectangle {
                            radius: Theme.radiusInput
                            color: emo.hovered || emo.activeFocus ? Theme.bgHover : "transparent"
                            FocusRing { target: emo; shown: emo.activeFocus }
                        }
                        Loader {
                            active: emo.hovered || emo.activeFocus
                            sourceComponent: Tooltip { parent: emo; text: I18n.t(emo.modelData.labelKey); placement: "above"; visible: true }
                        }
                    }
                }
            }
        }
    }
}
