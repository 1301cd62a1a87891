#include "host/qml_registration.h"

#include <QQmlEngine>

namespace hv::host {

void registerQmlTypes(QQmlEngine &engine) {
  (void)engine;
  // Registrations, one line per store or helper, keep this list sorted by folder.
}

} // namespace hv::host
