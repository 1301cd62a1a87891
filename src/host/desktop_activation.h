// Activation by the desktop over D-Bus: the process of the default profile owns the bus name
// that is the application's identifier and answers org.freedesktop.Application there, so the
// desktop's launcher and link handlers reach the running program (and start it when it does
// not run). Activate raises the window; Open hands over the links it names.
#pragma once

#include <QDBusAbstractAdaptor>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace hv::host {

// The object path the freedesktop rules derive from a bus name ("halvion.desktop" ->
// "/halvion/desktop"; characters outside [A-Za-z0-9_] become "_").
QString applicationObjectPath(const QString &busName);

class DesktopActivation : public QObject {
  Q_OBJECT
public:
  explicit DesktopActivation(QObject *parent = nullptr);
  ~DesktopActivation() override;
  // Claims `busName` on the session bus; false when there is no bus or another owns it.
  bool registerOnSessionBus(const QString &busName);

signals:
  void activateRequested();
  void openRequested(const QStringList &links);

private:
  QString m_busName;
};

class ApplicationAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
  explicit ApplicationAdaptor(DesktopActivation *owner);

public slots:
  void Activate(const QVariantMap &platformData);
  void Open(const QStringList &uris, const QVariantMap &platformData);
  // The program offers no actions; a call only brings the window forward.
  void ActivateAction(const QString &actionName, const QVariantList &parameter, const QVariantMap &platformData);

private:
  DesktopActivation *m_owner;
};

} // namespace hv::host
