/*
 * Looks up an engine's shell objects among its direct children by meta-object, and pins what QML
 * receives to C++ ownership.
 */
#include "host/qml_types.h"

namespace hv::host {

QObject *shellObject(QQmlEngine *engine, const QMetaObject &type) {
  for (QObject *child : engine->children()) {
    if (type.cast(child))
      return keptByCpp(child);
  }
  return nullptr;
}

QObject *keptByCpp(QObject *object) {
  QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
  return object;
}

} // namespace hv::host
