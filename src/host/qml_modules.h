// The QML modules the views import, and those Qt's own file dialog loads when it first opens.
// The host checks them before showing the window, so a machine that lacks one stops at start
// with the module's name instead of crashing later when a view or dialog first needs it.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QQmlEngine;

namespace hv::host {

// Every module a file under qml/ imports (other than our own), plus the non-native file
// dialog's implementation and the module it lists folders with.
const QStringList &requiredQmlModules();

struct MissingQmlModule {
  QString module;
  QString error; // the engine's own message
};

// The first of `modules` the engine cannot import, or nothing when all import.
std::optional<MissingQmlModule> findMissingQmlModule(QQmlEngine &engine,
                                                     const QStringList &modules = requiredQmlModules());

// "The QML module <name> is not installed: <engine message>".
QString missingQmlModuleText(const MissingQmlModule &missing);

} // namespace hv::host
