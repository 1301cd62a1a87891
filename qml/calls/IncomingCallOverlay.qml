// The incoming call: a full-window overlay that dims and blurs what is behind it, with a card
// naming the caller and three answers — "Decline", "Answer" (voice) and "Video". No sound.
import QtQuick
import Qt5Compat.GraphicalEffects
import kit
import Halvion 1.0

Item {
    id: overlay
    objectName: "incomingCallOverlay"
    // The call (CallInfo: roomId, callId, remoteUserId, remoteDisplayName, remoteAvatarUrl, isVideo).
    property var call: ({})
    // What the overlay covers, blurred behind the dimming (optional).
    property Item backdrop: null
    signal answerRequested(bool video)
    signal rejectRequested()

    readonly property string title: call.remoteDisplayName ? call.remoteDisplayName : I18n.t("calls.incoming_call")
    readonly property string subtitle: call.remoteUserId ? call.remoteUserId : I18n.t("calls.unknown_caller")

    Accessible.role: Accessible.Dialog
    Accessible.name: I18n.t("calls.incoming_call")

    ShaderEffectSource {
        id: behind
        anchors.fill: parent
        sourceItem: overlay.backdrop
        visible: false
        live: true
    }
    FastBlur {
        anchors.fill: parent
        visible: !!overlay.backdrop
        source: behind
        radius: 32
    }
    Rectangle {
        anchors.fill: parent
        color: "#000000"
        opacity: 0.55
    }
    // Clicks and wheel turns stay on the overlay.
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        onWheel: function(wheel) { wheel.accepted = true }
    }

    Rectangle {
        id: card
        objectName: "incomingCallCard"
        anchors.centerIn: parent
        width: Math.min(360, overlay.width - 2 * Theme.space4)
        height: content.implicitHeight + 2 * Theme.space8
        radius: Theme.radiusCard
        color: Theme.bgElevated
        border.color: Theme.border
        border.width: 1

        Column {
            id: content
            anchors.centerIn: parent
            width: parent.width - 2 * Theme.space6
            spacing: Theme.space3

            Avatar {
                anchors.horizontalCenter: parent.horizontalCenter
                size: 72
                source: overlay.call.remoteAvatarUrl || ""
                name: overlay.title
                seed: overlay.call.remoteUserId || overlay.call.roomId || ""
            }
            Text {
                objectName: "incomingCallName"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                text: overlay.title
                color: Theme.textPrimary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSection
                font.weight: Theme.weightSemibold
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                objectName: "incomingCallUserId"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideMiddle
                text: overlay.subtitle
                color: Theme.textSecondary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSecondary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Item { width: 1; height: Theme.space3 }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: Theme.space6
                CallActionButton {
                    objectName: "declineCallButton"
                    label: I18n.t("calls.decline")
                    iconName: "phone-off"
                    fill: Theme.critical
                    diameter: 56
                    showText: true
                    onClicked: overlay.rejectRequested()
                }
                CallActionButton {
                    objectName: "answerCallButton"
                    label: I18n.t("calls.answer")
                    iconName: "phone"
                    fill: Theme.success
                    diameter: 56
                    showText: true
                    onClicked: overlay.answerRequested(false)
                }
                CallActionButton {
                    objectName: "answerVideoCallButton"
                    label: I18n.t("calls.video")
                    iconName: "video"
                    fill: Theme.accent
                    diameter: 56
                    showText: true
                    onClicked: overlay.answerRequested(true)
                }
            }
        }
    }
}
