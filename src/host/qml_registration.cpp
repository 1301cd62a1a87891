#include "host/qml_registration.h"

#include "core/i18n.h"
#include "features/actions/message_actions.h"
#include "features/composer/message_sender.h"
#include "features/im/chat_header.h"
#include "features/im/messenger_state.h"
#include "features/im/public_group_messages.h"
#include "features/im/room_creator.h"
#include "features/media/media_loader.h"
#include "features/media/media_service.h"
#include "features/media/upload.h"
#include "features/navigation/navigation_store.h"
#include "features/navigation/room_list_model.h"
#include "features/timeline/inline_html.h"
#include "features/timeline/preview_source.h"
#include "features/timeline/room_timeline.h"
#include "host/avatar_rule.h"
#include "host/icon_provider.h"
#include "host/media_image_provider.h"
#include "host/media_playback.h"
#include "session/auth_controller.h"
#include "session/uia.h"
#include "session/client/background_features.h"
#include "session/client/client_root.h"
#include "session/password_reset_controller.h"

#include <QQmlEngine>

namespace hv::host {

void registerQmlTypes(QQmlEngine &engine) {
  (void)engine;
  // Registrations, one line per store or helper, keep this list sorted by folder.
  // core: the message catalogue, one instance for the whole process.
  static hv::i18n::I18nQml i18nInstance;
  qmlRegisterSingletonInstance("Halvion", 1, 0, "I18n", &i18nInstance);
  qmlRegisterSingletonType<AvatarRule>("Halvion.Ui", 1, 0, "AvatarRule", [](QQmlEngine *, QJSEngine *) { return new AvatarRule; });
  engine.addImageProvider(QStringLiteral("icon"), new IconProvider);
  // features/composer and features/media: one MessageSender per chat view, one MediaLoader per
  // tile; QML network loads pass the media interceptor; decrypted media is served from memory.
  qmlRegisterType<composer::MessageSender>("Halvion", 1, 0, "MessageSender");
  qmlRegisterUncreatableType<media::AttachmentSender>("Halvion", 1, 0, "AttachmentSender", QStringLiteral("a MessageSender owns it"));
  qmlRegisterUncreatableType<media::UploadStore>("Halvion", 1, 0, "UploadStore", QStringLiteral("created per file by C++"));
  qmlRegisterType<media::MediaLoader>("Halvion", 1, 0, "MediaLoader");
  qmlRegisterType<MediaPlayback>("Halvion", 1, 0, "MediaPlayback");
  qmlRegisterSingletonInstance("Halvion", 1, 0, "MediaService", &media::MediaService::instance());
  engine.addImageProvider(QStringLiteral("hvmedia"), new MediaImageProvider);
  engine.addImageProvider(QStringLiteral("hvmxc"), new MxcImageProvider);
  engine.addImageProvider(QStringLiteral("hvpic"), new PictureStoreProvider);
  static MediaNetworkFactory mediaNetworkFactory;
  engine.setNetworkAccessManagerFactory(&mediaNetworkFactory);
  // features/im: one MessengerState per main screen (room lists, invitations, public directory).
  qmlRegisterType<im::MessengerState>("Halvion", 1, 0, "MessengerState");
  qmlRegisterType<im::ChatHeaderState>("Halvion", 1, 0, "ChatHeaderState");
  qmlRegisterType<im::PublicGroupMessages>("Halvion", 1, 0, "PublicGroupMessages");
  qmlRegisterUncreatableType<im::PublicRoomDirectory>("Halvion", 1, 0, "PublicRoomDirectory", QStringLiteral("MessengerState owns it"));
  qmlRegisterUncreatableType<rooms::RoomListStore>("Halvion", 1, 0, "RoomListStore", QStringLiteral("MessengerState owns it"));
  // One per open creation panel: direct chat, group or public group.
  qmlRegisterType<im::RoomCreator>("Halvion", 1, 0, "RoomCreator");
  qmlRegisterUncreatableType<rooms::RoomRowsModel>("Halvion", 1, 0, "RoomRowsModel", QStringLiteral("the room-list store fills it"));
  qmlRegisterUncreatableType<rooms::InviteListModel>("Halvion", 1, 0, "InviteListModel", QStringLiteral("the room-list store fills it"));
  // features/navigation: one NavigationStore per main screen; room lists read through RoomListModel.
  qmlRegisterType<nav::NavigationStore>("Halvion", 1, 0, "NavigationStore");
  qmlRegisterUncreatableType<nav::RoomListModel>("Halvion", 1, 0, "RoomListModel", QStringLiteral("a room list store fills it"));
  qmlRegisterType<nav::StaticRoomListModel>("Halvion", 1, 0, "StaticRoomListModel");
  qmlRegisterType<nav::RoomSearchModel>("Halvion", 1, 0, "RoomSearchModel");
  // features/timeline: one RoomTimeline per chat view; TimelineText draws inline markup and code.
  qmlRegisterType<timeline::RoomTimeline>("Halvion", 1, 0, "RoomTimeline");
  qmlRegisterType<actions::MessageActions>("Halvion", 1, 0, "MessageActions");
  qmlRegisterUncreatableType<timeline::TimelineModel>("Halvion", 1, 0, "TimelineModel", QStringLiteral("a RoomTimeline owns it"));
  qmlRegisterSingletonType<timeline::TimelineText>("Halvion", 1, 0, "TimelineText", [](QQmlEngine *, QJSEngine *) -> QObject * { return new timeline::TimelineText; });
  qmlRegisterType<timeline::TimelinePreviewSource>("Halvion", 1, 0, "TimelinePreviewSource");
  // session: one controller per sign-in screen and per password-reset form.
  qmlRegisterType<auth::AuthController>("Halvion", 1, 0, "AuthController");
  qmlRegisterType<auth::PasswordResetController>("Halvion", 1, 0, "PasswordResetController");
  qmlRegisterUncreatableType<uia::ActionUIAState>("Halvion", 1, 0, "ActionUIAState", QStringLiteral("a feature creates it from a 401 challenge"));
  // session/client: one start-up state per messenger view, and its background features.
  qmlRegisterType<client::ClientRoot>("Halvion", 1, 0, "ClientRootState");
  qmlRegisterType<client::ClientNonUIFeatures>("Halvion", 1, 0, "ClientNonUIFeatures");
}

} // namespace hv::host
