// The "/im" route: the client start-up (splash, errors) and, once the first sync is prepared,
// the main screen with its navigation store and the room lists of the running client.
import QtQuick
import Halvion 1.0
import client

Item {
    id: route
    NavigationStore { id: navStore }

    ClientRoot {
        id: clientRoot
        anchors.fill: parent
        selectedRoomId: navStore.selectedRoomId
        content: Component {
            FocusScope {
                id: messengerSurface
                focus: true
                MessengerState {
                    id: messenger
                    client: clientRoot.client
                }
                Binding {
                    target: messenger.rooms
                    property: "selectedRoomId"
                    value: navStore.selectedRoomId
                }
                Connections {
                    target: clientRoot
                    // A clicked message notification opens its room, and a thread reply's its thread.
                    function onOpenRoomRequested(roomId, threadRootId) {
                        if (threadRootId) page.showThread(roomId, threadRootId)
                        else page.showRoom(roomId)
                    }
                }
                // Permalinks and mention pills in messages open here, not in the browser; so do
                // the links the desktop hands over (matrix: URIs, permalinks), also one that
                // came while the messenger was not showing yet.
                function openLink(link) {
                    if (!link || !link.kind) return
                    if (link.kind === "user") {
                        messenger.openDirectChat(link.userId)
                        return
                    }
                    const roomId = messenger.resolveRoomId(link.roomIdOrAlias)
                    if (roomId)
                        page.showRoom(roomId, link.eventId)
                    else
                        page.showLinkedRoom(link.roomIdOrAlias)
                }
                Component.onCompleted: Qt.callLater(() => openLink(DesktopLinks.takePending()))
                Connections {
                    target: TimelineText
                    function onInternalLinkRequested(link) { messengerSurface.openLink(link) }
                }
                Connections {
                    target: DesktopLinks
                    function onLinkRequested() { messengerSurface.openLink(DesktopLinks.takePending()) }
                }
                Connections {
                    target: messenger
                    function onRoomRequested(roomId) { page.followRoom(roomId) }
                }
                PageIM {
                    id: page
                    objectName: "pageIM"
                    anchors.fill: parent
                    focus: true
                    navigation: navStore
                    directRooms: messenger.rooms.directRooms
                    groupRooms: messenger.rooms.groupRooms
                    archivedRooms: messenger.rooms.archivedRooms
                    roomActions: messenger.roomActions
                    folders: messenger.folders
                    invites: messenger.rooms.invites
                    groupInvites: messenger.rooms.groupInvites
                    roomStore: messenger.rooms
                    directory: messenger.directory
                    userName: messenger.userName
                    userAvatar: messenger.userAvatar
                    userId: clientRoot.state_.userId
                    client: clientRoot.client
                    onRoomOpened: (roomId) => messenger.rooms.openRoom(roomId)
                    onLogoutRequested: clientRoot.state_.logout()
                    onClearCacheRequested: clientRoot.state_.clearCacheAndReload()
                    onProfileSaved: messenger.reloadProfile()
                }
            }
        }
    }
}
