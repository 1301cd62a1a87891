/*
 * Tracks the WebApps open in this window as a list in opening order plus the id of the one shown,
 * where an empty id means none; opening and activating set that id, and minimising clears it
 * without touching the list.
 */
#include "features/apps/open_webapps.h"

#include <QDateTime>

namespace hv::apps {

OpenWebAppsStore::OpenWebAppsStore(QObject *parent)
    : QObject(parent), m_clock([] { return QDateTime::currentMSecsSinceEpoch(); }) {}

std::optional<OpenWebApp> OpenWebAppsStore::getOpenWebApp(const QString &id) const {
  for (const OpenWebApp &a : m_open)
    if (a.id == id)
      return a;
  return std::nullopt;
}

void OpenWebAppsStore::openWebApp(const OpenWebApp &app) {
  // An app already open keeps its entry and its openedAt, so a different name or url in `app` is
  // ignored.
  if (!isOpen(app.id)) {
    OpenWebApp opened = app;
    opened.openedAt = m_clock();
    m_open << opened;
  }
  m_active = app.id;
  emit changed();
}

void OpenWebAppsStore::closeWebApp(const QString &id) {
  const auto removed = m_open.removeIf([&](const OpenWebApp &a) { return a.id == id; });
  if (m_active == id)
    m_active.clear();
  if (removed)
    emit changed();
}

void OpenWebAppsStore::minimizeWebApp() {
  m_active.clear();
  emit changed();
}

void OpenWebAppsStore::activateWebApp(const QString &id) {
  if (!isOpen(id))
    return;
  m_active = id;
  emit changed();
}

void OpenWebAppsStore::closeAllWebApps() {
  m_open.clear();
  m_active.clear();
  emit changed();
}

} // namespace hv::apps
