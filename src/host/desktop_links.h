// Links the desktop hands to the program: a matrix: URI or a permalink given on the command
// line, by a second start, or by D-Bus activation. The newest one waits here until the
// messenger takes it (it may still be starting, or the user signing in).
#pragma once

#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace hv::host {

class DesktopLinks final : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

public:
  static DesktopLinks &instance();
  static DesktopLinks *create(QQmlEngine *, QJSEngine *);

  // A link of a form the program opens is kept and announced; anything else is ignored
  // (logged): the desktop passes whatever the user clicked.
  bool deliver(const QString &link);
  // The waiting link as the messenger's link handler reads it (kind, userId, roomIdOrAlias,
  // eventId, viaServers), or {} when none waits; taking it clears it.
  Q_INVOKABLE QVariantMap takePending();

signals:
  void linkRequested();

private:
  DesktopLinks() = default;
  QVariantMap m_pending;
};

} // namespace hv::host
