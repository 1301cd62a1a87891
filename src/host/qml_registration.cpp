#include "host/qml_registration.h"

#include "host/icon_provider.h"
#include "host/media_image_provider.h"

#include <QQmlEngine>

// Generated with the module Halvion (qml_types.h and the host's own QML_ELEMENT classes).
void qml_register_types_Halvion();

namespace hv::host {

void registerQmlTypes(QQmlEngine &engine) {
  // Registered at once rather than on the first import: the module lives in a static library,
  // where nothing else would keep its registration, and a type looked up from C++ before any
  // view imports Halvion (qmlTypeId) would otherwise find an empty module.
  static const bool registered = (qml_register_types_Halvion(), true);
  (void)registered;
  // The modules (Halvion and the views' folders) are embedded under qrc:/qml/.
  engine.addImportPath(QStringLiteral("qrc:/qml"));
  engine.addImageProvider(QStringLiteral("icon"), new IconProvider);
  // QML network loads pass the media interceptor; decrypted media is served from memory.
  engine.addImageProvider(QStringLiteral("hvmedia"), new MediaImageProvider);
  engine.addImageProvider(QStringLiteral("hvmxc"), new MxcImageProvider);
  engine.addImageProvider(QStringLiteral("hvpic"), new PictureStoreProvider);
  static MediaNetworkFactory mediaNetworkFactory;
  engine.setNetworkAccessManagerFactory(&mediaNetworkFactory);
}

} // namespace hv::host
