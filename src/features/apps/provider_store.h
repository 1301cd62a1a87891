// What provider apps registered with the client through hvsys: navigation-rail items and
// chat-header inline panels. Registrations belong to the installed app and outlive its views;
// the views that draw them subscribe to `changed`.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

namespace hv::apps {

struct NavigationMenuItem {
  QString id, title, icon, appId;
  int order = 100;
};

struct InlinePanelRegistration {
  QString id, appId;
  QJsonObject registration;
};

class HVSysProviderStore : public QObject {
  Q_OBJECT
public:
  static HVSysProviderStore &instance();
  explicit HVSysProviderStore(QObject *parent = nullptr) : QObject(parent) {}

  // Replaces an item of the same ID.
  void registerNavigationItem(const NavigationMenuItem &item);
  // Only the app that registered an item can remove it.
  void unregisterNavigationItem(const QString &appId, const QString &itemId);
  QList<NavigationMenuItem> navigationItems() const { return m_items; }

  // Returns the panel's ID (the registration's `id`, else the app ID + "-inline").
  QString registerInlinePanel(const QString &appId, const QJsonObject &registration);
  void unregisterInlinePanel(const QString &appId, const QString &panelId);
  QList<InlinePanelRegistration> inlinePanelsOf(const QString &appId) const;

signals:
  void changed();

private:
  QList<NavigationMenuItem> m_items;
  QList<InlinePanelRegistration> m_panels;
};

} // namespace hv::apps
