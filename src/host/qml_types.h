// How QML sees the C++ types of the non-visual libraries and the shell (module Halvion).
// Those libraries do not link QtQml, so each type is declared to QML here, once, as a foreign
// type; qmltyperegistrar turns these declarations into the module's registration and its
// qmltypes. The shell's singletons are the objects installShell() made for this engine.
#pragma once

#include "core/i18n.h"
#include "core/screen_size.h"
#include "core/settings.h"
#include "features/actions/message_actions.h"
#include "features/calls/voip_provider.h"
#include "features/composer/message_sender.h"
#include "features/emoji/emoji_board.h"
#include "features/folders/folder_tree_model.h"
#include "features/threads/threads.h"
#include "features/im/chat_header.h"
#include "features/im/messenger_state.h"
#include "features/im/public_group_messages.h"
#include "features/im/public_room_directory.h"
#include "features/im/auto_delete.h"
#include "features/im/invite_user.h"
#include "features/im/own_profile.h"
#include "features/im/room_creator.h"
#include "features/im/room_info.h"
#include "features/im/room_settings.h"
#include "features/im/user_profile.h"
#include "features/media/attachment_sender.h"
#include "features/media/media_loader.h"
#include "features/media/media_service.h"
#include "features/media/upload.h"
#include "features/navigation/navigation_store.h"
#include "features/navigation/room_list_model.h"
#include "features/rooms/room_list_store.h"
#include "features/rooms/room_rows.h"
#include "features/security/recovery_key_controller.h"
#include "features/security/devices_controller.h"
#include "features/security/verification_controller.h"
#include "features/security/recovery_key_setup.h"
#include "features/security/secret_storage_watcher.h"
#include "features/settings/account_settings.h"
#include "features/updates/update_service.h"
#include "features/timeline/inline_html.h"
#include "features/timeline/preview_source.h"
#include "features/timeline/room_timeline.h"
#include "features/timeline/timeline_model.h"
#include "host/router.h"
#include "host/security_status.h"
#include "host/startup.h"
#include "host/theme_manager.h"
#include "session/auth_controller.h"
#include "session/client/background_features.h"
#include "session/client/client_root.h"
#include "session/password_reset_controller.h"
#include "session/uia.h"

#include <QQmlEngine>
#include <QtQmlIntegration/qqmlintegration.h>

namespace hv::host {

// The shell object of type T that installShell() parented to `engine`, kept by C++.
QObject *shellObject(QQmlEngine *engine, const QMetaObject &type);
template <typename T> T *shellObject(QQmlEngine *engine) {
  return static_cast<T *>(shellObject(engine, T::staticMetaObject));
}
// A process-wide object handed to QML, which must not delete it.
QObject *keptByCpp(QObject *object);

// core
struct I18nForeign {
  Q_GADGET
  QML_FOREIGN(hv::i18n::I18nQml)
  QML_NAMED_ELEMENT(I18n)
  QML_SINGLETON
};
struct SettingsStoreForeign {
  Q_GADGET
  QML_FOREIGN(hv::SettingsStore)
  QML_NAMED_ELEMENT(SettingsStore)
  QML_SINGLETON
public:
  static SettingsStore *create(QQmlEngine *, QJSEngine *) {
    return static_cast<SettingsStore *>(keptByCpp(&SettingsStore::instance()));
  }
};
struct ScreenSizeForeign {
  Q_GADGET
  QML_FOREIGN(hv::ScreenSizeModel)
  QML_NAMED_ELEMENT(ScreenSize)
  QML_SINGLETON
public:
  static ScreenSizeModel *create(QQmlEngine *engine, QJSEngine *) { return shellObject<ScreenSizeModel>(engine); }
};

// features/composer and features/media: one MessageSender per chat view, one MediaLoader per tile.
struct MessageSenderForeign {
  Q_GADGET
  QML_FOREIGN(hv::composer::MessageSender)
  QML_NAMED_ELEMENT(MessageSender)
};
struct AttachmentSenderForeign {
  Q_GADGET
  QML_FOREIGN(hv::media::AttachmentSender)
  QML_NAMED_ELEMENT(AttachmentSender)
  QML_UNCREATABLE("a MessageSender owns it")
};
struct VoiceMessageForeign {
  Q_GADGET
  QML_FOREIGN(hv::media::VoiceMessage)
  QML_NAMED_ELEMENT(VoiceMessage)
  QML_UNCREATABLE("a MessageSender owns it")
};
struct UploadStoreForeign {
  Q_GADGET
  QML_FOREIGN(hv::media::UploadStore)
  QML_NAMED_ELEMENT(UploadStore)
  QML_UNCREATABLE("created per file by C++")
};
struct MediaLoaderForeign {
  Q_GADGET
  QML_FOREIGN(hv::media::MediaLoader)
  QML_NAMED_ELEMENT(MediaLoader)
};
struct MediaServiceForeign {
  Q_GADGET
  QML_FOREIGN(hv::media::MediaService)
  QML_NAMED_ELEMENT(MediaService)
  QML_SINGLETON
public:
  static media::MediaService *create(QQmlEngine *, QJSEngine *) {
    return static_cast<media::MediaService *>(keptByCpp(&media::MediaService::instance()));
  }
};

// features/im: one MessengerState per main screen (room lists, invitations, public directory).
struct MessengerStateForeign {
  Q_GADGET
  QML_FOREIGN(hv::im::MessengerState)
  QML_NAMED_ELEMENT(MessengerState)
};
struct ChatHeaderStateForeign {
  Q_GADGET
  QML_FOREIGN(hv::im::ChatHeaderState)
  QML_NAMED_ELEMENT(ChatHeaderState)
};
struct PublicGroupMessagesForeign {
  Q_GADGET
  QML_FOREIGN(hv::im::PublicGroupMessages)
  QML_NAMED_ELEMENT(PublicGroupMessages)
};
struct PublicRoomDirectoryForeign {
  Q_GADGET
  QML_FOREIGN(hv::im::PublicRoomDirectory)
  QML_NAMED_ELEMENT(PublicRoomDirectory)
  QML_UNCREATABLE("MessengerState owns it")
};
// One per open creation panel: direct chat, group or public group.
struct RoomCreatorForeign {
  Q_GADGET
  QML_FOREIGN(hv::im::RoomCreator)
  QML_NAMED_ELEMENT(RoomCreator)
};
// One per open room-info, invite and profile panel, over the room-store base.
struct RoomStoreViewForeign {
  Q_GADGET
  QML_FOREIGN(hv::im::RoomStoreView)
  QML_ANONYMOUS
};
struct RoomInfoStateForeign {
  Q_GADGET
  QML_FOREIGN(hv::im::RoomInfoState)
  QML_NAMED_ELEMENT(RoomInfoState)
};
struct InviteUserStateForeign {
  Q_GADGET
  QML_FOREIGN(hv::im::InviteUserState)
  QML_NAMED_ELEMENT(InviteUserState)
};
struct UserProfileStateForeign {
  Q_GADGET
  QML_FOREIGN(hv::im::UserProfileState)
  QML_NAMED_ELEMENT(UserProfileState)
};
struct RoomSettingsStateForeign {
  Q_GADGET
  QML_FOREIGN(hv::im::RoomSettingsState)
  QML_NAMED_ELEMENT(RoomSettingsState)
};
struct AutoDeleteStateForeign {
  Q_GADGET
  QML_FOREIGN(hv::im::AutoDeleteState)
  QML_NAMED_ELEMENT(AutoDeleteState)
};
// The own profile's link and QR code; the user directory of the new-message form.
struct OwnProfileStateForeign {
  Q_GADGET
  QML_FOREIGN(hv::im::OwnProfileState)
  QML_NAMED_ELEMENT(OwnProfileState)
};
struct UserDirectorySearchForeign {
  Q_GADGET
  QML_FOREIGN(hv::im::UserDirectorySearch)
  QML_NAMED_ELEMENT(UserDirectorySearch)
};

// features/settings: one per settings screen (ignore list, presence, profile, storage).
struct AccountSettingsForeign {
  Q_GADGET
  QML_FOREIGN(hv::settings::AccountSettings)
  QML_NAMED_ELEMENT(AccountSettings)
};
// features/updates: one per About screen; reads the manifest only when asked.
struct UpdateServiceForeign {
  Q_GADGET
  QML_FOREIGN(hv::updates::UpdateService)
  QML_NAMED_ELEMENT(UpdateService)
};
struct AboutInfoForeign {
  Q_GADGET
  QML_FOREIGN(hv::settings::AboutInfo)
  QML_NAMED_ELEMENT(AboutInfo)
};

// features/archive and features/im: the archive document's store and the room menu's actions.
struct ArchiveStoreForeign {
  Q_GADGET
  QML_FOREIGN(hv::archive::ArchiveStore)
  QML_NAMED_ELEMENT(ArchiveStore)
  QML_UNCREATABLE("MessengerState owns it")
};
struct RoomActionsForeign {
  Q_GADGET
  QML_FOREIGN(hv::im::RoomActions)
  QML_NAMED_ELEMENT(RoomActions)
  QML_UNCREATABLE("MessengerState owns it")
};

// features/folders: the folders document's store, and the rows of the folder tree.
struct FoldersStoreForeign {
  Q_GADGET
  QML_FOREIGN(hv::folders::FoldersStore)
  QML_NAMED_ELEMENT(FoldersStore)
  QML_UNCREATABLE("MessengerState owns it")
};
struct FolderTreeModelForeign {
  Q_GADGET
  QML_FOREIGN(hv::folders::FolderTreeModel)
  QML_NAMED_ELEMENT(FolderTreeModel)
};

// features/rooms: the room-list store and the lists it fills.
struct RoomListStoreForeign {
  Q_GADGET
  QML_FOREIGN(hv::rooms::RoomListStore)
  QML_NAMED_ELEMENT(RoomListStore)
  QML_UNCREATABLE("MessengerState owns it")
};
struct RoomRowsModelForeign {
  Q_GADGET
  QML_FOREIGN(hv::rooms::RoomRowsModel)
  QML_NAMED_ELEMENT(RoomRowsModel)
  QML_UNCREATABLE("the room-list store fills it")
};
struct InviteListModelForeign {
  Q_GADGET
  QML_FOREIGN(hv::rooms::InviteListModel)
  QML_NAMED_ELEMENT(InviteListModel)
  QML_UNCREATABLE("the room-list store fills it")
};

// features/navigation: one NavigationStore per main screen; room lists read through RoomListModel.
struct NavigationStoreForeign {
  Q_GADGET
  QML_FOREIGN(hv::nav::NavigationStore)
  QML_NAMED_ELEMENT(NavigationStore)
};
struct RoomListModelForeign {
  Q_GADGET
  QML_FOREIGN(hv::nav::RoomListModel)
  QML_NAMED_ELEMENT(RoomListModel)
  QML_UNCREATABLE("a room list store fills it")
};
struct StaticRoomListModelForeign {
  Q_GADGET
  QML_FOREIGN(hv::nav::StaticRoomListModel)
  QML_NAMED_ELEMENT(StaticRoomListModel)
};
// One row of a room list, as the page keeps the selected room (`property listedRoom room`).
struct ListedRoomForeign {
  Q_GADGET
  QML_FOREIGN(hv::nav::ListedRoom)
  QML_VALUE_TYPE(listedRoom)
};
struct RoomSearchModelForeign {
  Q_GADGET
  QML_FOREIGN(hv::nav::RoomSearchModel)
  QML_NAMED_ELEMENT(RoomSearchModel)
};

// features/timeline and features/actions: one RoomTimeline and one MessageActions per chat view;
// TimelineText draws inline markup and code.
struct RoomTimelineForeign {
  Q_GADGET
  QML_FOREIGN(hv::timeline::RoomTimeline)
  QML_NAMED_ELEMENT(RoomTimeline)
};
struct MessageActionsForeign {
  Q_GADGET
  QML_FOREIGN(hv::actions::MessageActions)
  QML_NAMED_ELEMENT(MessageActions)
};
// features/threads: the threads list and one thread's conversation of the threads view.
struct ThreadListModelForeign {
  Q_GADGET
  QML_FOREIGN(hv::threads::ThreadListModel)
  QML_NAMED_ELEMENT(ThreadListModel)
};
struct ThreadConversationForeign {
  Q_GADGET
  QML_FOREIGN(hv::threads::ThreadConversation)
  QML_NAMED_ELEMENT(ThreadConversation)
};
// features/emoji: one board model per open emoji board.
struct EmojiBoardModelForeign {
  Q_GADGET
  QML_FOREIGN(hv::emoji::EmojiBoardModel)
  QML_NAMED_ELEMENT(EmojiBoardModel)
};
// features/security: one recovery-key controller per dialog or inline form.
struct RecoveryKeyControllerForeign {
  Q_GADGET
  QML_FOREIGN(hv::security::RecoveryKeyController)
  QML_NAMED_ELEMENT(RecoveryKeyController)
};
// The devices page's and the security panel's state, one per view.
struct DevicesControllerForeign {
  Q_GADGET
  QML_FOREIGN(hv::security::DevicesController)
  QML_NAMED_ELEMENT(DevicesController)
};
// One verification controller per main screen: the dialog of the request under way.
struct VerificationControllerForeign {
  Q_GADGET
  QML_FOREIGN(hv::security::VerificationController)
  QML_NAMED_ELEMENT(VerificationController)
};
// The recovery-key creation flow, one per set-up view.
struct RecoveryKeySetupControllerForeign {
  Q_GADGET
  QML_FOREIGN(hv::security::RecoveryKeySetupController)
  QML_NAMED_ELEMENT(RecoveryKeySetupController)
};
// One per main screen: opens the recovery-key prompt once per session.
struct SecretStorageWatcherForeign {
  Q_GADGET
  QML_FOREIGN(hv::security::SecretStorageWatcher)
  QML_NAMED_ELEMENT(SecretStorageWatcher)
};
struct TimelineModelForeign {
  Q_GADGET
  QML_FOREIGN(hv::timeline::TimelineModel)
  QML_NAMED_ELEMENT(TimelineModel)
  QML_UNCREATABLE("a RoomTimeline owns it")
};
// The content of one timeline row, read as a value (`property rowContent content`).
struct RowContentForeign {
  Q_GADGET
  QML_FOREIGN(hv::timeline::RowContent)
  QML_VALUE_TYPE(rowContent)
};
struct TimelineTextForeign {
  Q_GADGET
  QML_FOREIGN(hv::timeline::TimelineText)
  QML_NAMED_ELEMENT(TimelineText)
  QML_SINGLETON
};
struct TimelinePreviewSourceForeign {
  Q_GADGET
  QML_FOREIGN(hv::timeline::TimelinePreviewSource)
  QML_NAMED_ELEMENT(TimelinePreviewSource)
};

// session: one controller per sign-in screen and per password-reset form.
struct AuthControllerForeign {
  Q_GADGET
  QML_FOREIGN(hv::auth::AuthController)
  QML_NAMED_ELEMENT(AuthController)
};
struct PasswordResetControllerForeign {
  Q_GADGET
  QML_FOREIGN(hv::auth::PasswordResetController)
  QML_NAMED_ELEMENT(PasswordResetController)
};
struct ActionUIAStateForeign {
  Q_GADGET
  QML_FOREIGN(hv::uia::ActionUIAState)
  QML_NAMED_ELEMENT(ActionUIAState)
  QML_UNCREATABLE("a feature creates it from a 401 challenge")
};
// matrix: the running client, which the views are given and hand on (`property MatrixClient client`).
struct MatrixClientForeign {
  Q_GADGET
  QML_FOREIGN(hv::matrix::Client)
  QML_NAMED_ELEMENT(MatrixClient)
  QML_UNCREATABLE("the session layer creates the client")
};
// session/client: one start-up state per messenger view, and its background features.
struct ClientRootStateForeign {
  Q_GADGET
  QML_FOREIGN(hv::client::ClientRoot)
  QML_NAMED_ELEMENT(ClientRootState)
};
struct ClientNonUIFeaturesForeign {
  Q_GADGET
  QML_FOREIGN(hv::client::ClientNonUIFeatures)
  QML_NAMED_ELEMENT(ClientNonUIFeatures)
};
// features/calls: the built-in VoIP provider, one per messenger view, started with its client.
struct SystemVoipProviderForeign {
  Q_GADGET
  QML_FOREIGN(hv::calls::SystemVoipProvider)
  QML_NAMED_ELEMENT(SystemVoipProvider)
};

// The shell (installShell): one of each per engine. Qt 6.4 builds a singleton with a default
// constructor in preference to create(), so the engine's own objects are named through these
// declarations rather than on their classes.
struct StartupForeign {
  Q_GADGET
  QML_FOREIGN(hv::host::Startup)
  QML_NAMED_ELEMENT(Startup)
  QML_SINGLETON
public:
  static Startup *create(QQmlEngine *engine, QJSEngine *) { return shellObject<Startup>(engine); }
};
struct RouterForeign {
  Q_GADGET
  QML_FOREIGN(hv::host::Router)
  QML_NAMED_ELEMENT(Router)
  QML_SINGLETON
public:
  static Router *create(QQmlEngine *engine, QJSEngine *) { return shellObject<Router>(engine); }
};
struct ThemeManagerForeign {
  Q_GADGET
  QML_FOREIGN(hv::host::ThemeManager)
  QML_NAMED_ELEMENT(ThemeManager)
  QML_SINGLETON
public:
  static ThemeManager *create(QQmlEngine *engine, QJSEngine *) { return shellObject<ThemeManager>(engine); }
};
struct SecurityStatusForeign {
  Q_GADGET
  QML_FOREIGN(hv::host::SecurityStatus)
  QML_NAMED_ELEMENT(SecurityStatus)
  QML_SINGLETON
public:
  static SecurityStatus *create(QQmlEngine *engine, QJSEngine *) { return shellObject<SecurityStatus>(engine); }
};

} // namespace hv::host
