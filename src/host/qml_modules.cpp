/*
 * Tests each QML module by compiling a tiny document that imports it on the caller's engine, and
 * words the first failure as a message.
 */
#include "host/qml_modules.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QUrl>

namespace hv::host {

const QStringList &requiredQmlModules() {
  // Built on the first call and kept for the process, so the returned reference stays valid.
  static const QStringList modules{
      QStringLiteral("QtQuick"),
      QStringLiteral("QtQuick.Window"),
      QStringLiteral("QtQuick.Layouts"),
      QStringLiteral("QtQuick.Templates"),
      QStringLiteral("QtQuick.Controls"),
      QStringLiteral("QtQuick.Shapes"),
      QStringLiteral("QtQuick.Dialogs"),
      QStringLiteral("QtMultimedia"),
      QStringLiteral("Qt5Compat.GraphicalEffects"),
      // What QtQuick.Dialogs loads for its own file dialog where the platform has none.
      QStringLiteral("QtQuick.Dialogs.quickimpl"),
      QStringLiteral("Qt.labs.folderlistmodel"),
      // App pages of the Apps section.
      QStringLiteral("QtWebEngine"),
      QStringLiteral("QtWebChannel"),
  };
  return modules;
}

std::optional<MissingQmlModule> findMissingQmlModule(QQmlEngine &engine, const QStringList &modules) {
  for (const QString &module : modules) {
    QQmlComponent probe(&engine);
    // Compiled but never instantiated; QtQml supplies QtObject, so the probe does not depend on
    // the tested module exporting a type.
    probe.setData("import " + module.toUtf8() + "\nimport QtQml\nQtObject {}\n",
                  QUrl(QStringLiteral("qrc:/halvion-module-check.qml")));
    if (probe.isError()) {
      QStringList errors;
      for (const auto &e : probe.errors())
        errors << e.description();
      // Later modules stay untested: if the second and fifth are missing, only the second is
      // reported.
      return MissingQmlModule{module, errors.join(QStringLiteral("; "))};
    }
  }
  return std::nullopt;
}

QString missingQmlModuleText(const MissingQmlModule &missing) {
  // Both values go in through one arg() call, so a %1 or %2 inside the engine's message is left as
  // it is.
  return QStringLiteral("The QML module %1 is not installed: %2").arg(missing.module, missing.error);
}

} // namespace hv::host
