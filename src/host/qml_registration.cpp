#include "host/qml_registration.h"

#include "core/i18n.h"
#include "features/navigation/navigation_store.h"
#include "features/navigation/room_list_model.h"
#include "host/avatar_rule.h"
#include "host/icon_provider.h"
#include "session/auth_controller.h"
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
  // features/navigation: one NavigationStore per main screen; room lists read through RoomListModel.
  qmlRegisterType<nav::NavigationStore>("Halvion", 1, 0, "NavigationStore");
  qmlRegisterUncreatableType<nav::RoomListModel>("Halvion", 1, 0, "RoomListModel", QStringLiteral("a room list store fills it"));
  qmlRegisterType<nav::StaticRoomListModel>("Halvion", 1, 0, "StaticRoomListModel");
  qmlRegisterType<nav::RoomSearchModel>("Halvion", 1, 0, "RoomSearchModel");
  // session: one controller per sign-in screen and per password-reset form.
  qmlRegisterType<auth::AuthController>("Halvion", 1, 0, "AuthController");
  qmlRegisterType<auth::PasswordResetController>("Halvion", 1, 0, "PasswordResetController");
  // session/client: one start-up state per messenger view, and its background features.
  qmlRegisterType<client::ClientRoot>("Halvion", 1, 0, "ClientRootState");
  qmlRegisterType<client::ClientNonUIFeatures>("Halvion", 1, 0, "ClientNonUIFeatures");
}

} // namespace hv::host
