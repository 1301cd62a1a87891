/*
 * Puts one object on the session bus and turns the desktop's method calls into Qt signals. The
 * adaptor is a child of the DesktopActivation object, which is how ExportAdaptors finds it, and it
 * emits its owner's signals.
 */
#include "host/desktop_activation.h"

#include "core/logger.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

namespace hv::host {

QString applicationObjectPath(const QString &busName) {
  QString path = QStringLiteral("/") + busName;
  // Starts at 1 to keep the leading slash: "my-app.x1" becomes "/my_app/x1". The limit of 128
  // turns letters such as "é" into "_" too.
  for (qsizetype i = 1; i < path.size(); ++i) {
    const QChar c = path[i];
    if (c == QLatin1Char('.'))
      path[i] = QLatin1Char('/');
    else if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('_'))
      path[i] = QLatin1Char('_');
  }
  return path;
}

DesktopActivation::DesktopActivation(QObject *parent) : QObject(parent) { new ApplicationAdaptor(this); }

DesktopActivation::~DesktopActivation() {
  if (!m_busName.isEmpty())
    QDBusConnection::sessionBus().unregisterService(m_busName);
}

bool DesktopActivation::registerOnSessionBus(const QString &busName) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected())
    return false;
  if (!bus.registerObject(applicationObjectPath(busName), this, QDBusConnection::ExportAdaptors))
    return false;
  // The object is exported before the name is claimed, so a caller that sees the name finds the
  // object; a refused name takes the export back.
  if (!bus.registerService(busName)) {
    bus.unregisterObject(applicationObjectPath(busName));
    log::createLogger(QStringLiteral("DesktopActivation")).warn(QStringLiteral("The bus name is taken: ") + busName);
    return false;
  }
  m_busName = busName;
  return true;
}

ApplicationAdaptor::ApplicationAdaptor(DesktopActivation *owner) : QDBusAbstractAdaptor(owner), m_owner(owner) {}

void ApplicationAdaptor::Activate(const QVariantMap &) { emit m_owner->activateRequested(); }

void ApplicationAdaptor::Open(const QStringList &uris, const QVariantMap &) {
  // Links go out before the request to raise the window.
  emit m_owner->openRequested(uris);
  emit m_owner->activateRequested();
}

void ApplicationAdaptor::ActivateAction(const QString &, const QVariantList &, const QVariantMap &) {
  emit m_owner->activateRequested();
}

} // namespace hv::host
