// The "user-profile" panel: another member of a room with their picture, name, user ID, role
// and power level; a direct chat with them, blocking (the account's ignored users) and an emoji
// verification of them through a request in the room.
import QtQuick
import QtQuick.Layouts
import Halvion 1.0
import kit

FocusScope {
    id: content
    property string userId
    property string roomId
    property RoomListStore roomStore
    // The page's verification dialog state: the request is sent in this room and its emoji
    // screen opens here as for any other verification.
    property VerificationController verification: null
    // The user's identity is verified by ours: nothing left to verify.
    property bool userVerified: false

    function readTrust() {
        if (content.verification && content.userId !== "" && !profileState.isSelf)
            content.verification.checkUser(content.userId)
    }
    onUserIdChanged: { content.userVerified = false; readTrust() }
    onVerificationChanged: readTrust()
    Component.onCompleted: readTrust()
    Connections {
        target: content.verification
        function onUserTrustRead(userId, verified) {
            if (userId === content.userId)
                content.userVerified = verified
        }
        // A finished verification, and the dialog closed after it, may have changed the trust.
        function onVerified() { content.readTrust() }
        function onClosed() { content.readTrust() }
    }
    // The direct chat with the user is ready (an existing one, or a new one).
    signal chatOpened(string roomId)

    readonly property alias profile: profileState

    UserProfileState {
        id: profileState
        roomStore: content.roomStore
        userId: content.userId
        roomId: content.roomId
        onChatOpened: (roomId) => content.chatOpened(roomId)
    }

    Text {
        objectName: "userProfileNotFound"
        visible: !profileState.found
        anchors.centerIn: parent
        text: I18n.t("invite.user_not_found")
        color: Theme.textSecondary
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontBody
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    ColumnLayout {
        visible: profileState.found
        x: Theme.space6
        y: Theme.space6
        width: Math.min(content.width - 2 * Theme.space6, 480)
        spacing: Theme.space3

        Avatar {
            Layout.alignment: Qt.AlignHCenter
            size: 120
            name: profileState.displayName
            seed: content.userId
            source: profileState.avatarUrl
        }
        Text {
            objectName: "userProfileName"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: profileState.displayName
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSection
            font.weight: Theme.weightSemibold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            objectName: "userProfileId"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: content.userId
            textFormat: Text.PlainText
            wrapMode: Text.WrapAnywhere
            color: Theme.textSecondary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSecondary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Text {
            objectName: "userProfileRole"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: profileState.roleText + " (PL: " + profileState.powerLevel + ")"
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSecondary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: Theme.space3
            visible: !profileState.isSelf
            spacing: Theme.space2
            Button {
                objectName: "userProfileMessage"
                kind: "primary"
                enabled: !profileState.opening
                text: profileState.opening ? I18n.t("user_profile.opening_chat") : I18n.t("user_profile.send_message")
                onClicked: profileState.startChat()
            }
            Button {
                objectName: "userProfileBlock"
                kind: profileState.ignored ? "secondary" : "danger"
                enabled: !profileState.busy
                text: profileState.ignored ? I18n.t("user_profile.unblock_user") : I18n.t("user_profile.block_user")
                onClicked: profileState.setBlocked(!profileState.ignored)
            }
            Button {
                objectName: "userProfileVerify"
                visible: content.verification !== null && content.roomId !== "" && !content.userVerified
                kind: "secondary"
                enabled: !content.verification || !content.verification.active
                text: I18n.t("user_profile.verify_user")
                onClicked: content.verification.verifyUser(content.userId, content.roomId)
            }
        }
    }
}
