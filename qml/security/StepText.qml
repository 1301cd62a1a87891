// One line of text in the recovery-key screens, in one of five roles: "title" (a heading),
// "body", "hint" (muted), "error" (critical) and "success".
import QtQuick
import QtQuick.Layouts
import kit

Text {
    property string kind: "body"
    Layout.fillWidth: true
    wrapMode: Text.Wrap
    color: kind === "error" ? Theme.critical : kind === "success" ? Theme.success
         : kind === "hint" ? Theme.textMuted : kind === "title" ? Theme.textPrimary : Theme.textSecondary
    font.family: Theme.fontFamily
    font.pixelSize: kind === "title" ? Theme.fontTitle : kind === "body" ? Theme.fontBody : Theme.fontSecondary
    font.weight: kind === "title" ? Theme.weightSemibold : Theme.weightRegular
    Accessible.role: kind === "title" ? Accessible.Heading : kind === "error" ? Accessible.AlertMessage : Accessible.StaticText
    Accessible.name: text
}
