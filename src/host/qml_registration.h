// One place where the non-visual stores and helpers are made visible to QML.
#pragma once

class QQmlEngine;

namespace hv::host {
// Each feature adds its registrations here (context objects, singletons, types).
void registerQmlTypes(QQmlEngine &engine);
} // namespace hv::host
