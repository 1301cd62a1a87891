#include "host/qml_registration.h"

#include "host/avatar_rule.h"
#include "host/icon_provider.h"

#include <QQmlEngine>

namespace hv::host {

void registerQmlTypes(QQmlEngine &engine) {
  (void)engine;
  // Registrations, one line per store or helper, keep this list sorted by folder.
  qmlRegisterSingletonType<AvatarRule>("Halvion.Ui", 1, 0, "AvatarRule", [](QQmlEngine *, QJSEngine *) { return new AvatarRule; });
  engine.addImageProvider(QStringLiteral("icon"), new IconProvider);
}

} // namespace hv::host
