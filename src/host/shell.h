// The application shell of one window: start-up sequence, router, theme and screen size,
// made visible to QML as singletons of the "Halvion" module.
#pragma once

#include "host/command_line.h"

class QQmlEngine;

namespace hv::host {

// Creates the shell objects (owned by `engine`), registers them and starts the sequence:
// error reporter, feature check, configuration load, then the first route.
void installShell(QQmlEngine &engine, const CommandLine &cl);

} // namespace hv::host
