// Sets up an engine for the views: the embedded modules' import path, image providers and the
// media network factory. The types themselves register with their module (host/qml_types.h).
#pragma once

class QQmlEngine;

namespace hv::host {
void registerQmlTypes(QQmlEngine &engine);
} // namespace hv::host
