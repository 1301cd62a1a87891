#include "features/apps/provider_store.h"

#include <algorithm>

namespace hv::apps {

HVSysProviderStore &HVSysProviderStore::instance() {
  static auto *store = new HVSysProviderStore();
  return *store;
}

void HVSysProviderStore::registerNavigationItem(const NavigationMenuItem &item) {
  m_items.removeIf([&](const NavigationMenuItem &i) { return i.id == item.id; });
  m_items.append(item);
  std::stable_sort(m_items.begin(), m_items.end(), [](const auto &a, const auto &b) { return a.order < b.order; });
  emit changed();
}

void HVSysProviderStore::unregisterNavigationItem(const QString &appId, const QString &itemId) {
  if (m_items.removeIf([&](const NavigationMenuItem &i) { return i.id == itemId && i.appId == appId; }) > 0)
    emit changed();
}

QString HVSysProviderStore::registerInlinePanel(const QString &appId, const QJsonObject &registration) {
  QString id = registration.value(QStringLiteral("id")).toString();
  if (id.isEmpty())
    id = appId + QStringLiteral("-inline");
  m_panels.removeIf([&](const InlinePanelRegistration &p) { return p.id == id && p.appId == appId; });
  m_panels.append(InlinePanelRegistration{id, appId, registration});
  emit changed();
  return id;
}

void HVSysProviderStore::unregisterInlinePanel(const QString &appId, const QString &panelId) {
  if (m_panels.removeIf([&](const InlinePanelRegistration &p) { return p.id == panelId && p.appId == appId; }) > 0)
    emit changed();
}

QList<InlinePanelRegistration> HVSysProviderStore::inlinePanelsOf(const QString &appId) const {
  QList<InlinePanelRegistration> out;
  for (const auto &p : m_panels)
    if (p.appId == appId)
      out << p;
  return out;
}

} // namespace hv::apps
