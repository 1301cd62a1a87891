/*
 * Keeps at most one parsed link until QML collects it, so a link that arrives before anyone
 * listens to the signal is not lost.
 */
#include "host/desktop_links.h"

#include "core/logger.h"
#include "features/richtext/matrix_uri.h"
#include "features/timeline/inline_html.h"

#include <QQmlEngine>

namespace hv::host {

DesktopLinks &DesktopLinks::instance() {
  static DesktopLinks *links = new DesktopLinks();
  return *links;
}

DesktopLinks *DesktopLinks::create(QQmlEngine *, QJSEngine *) {
  // Without this the QML engine would own the object and delete it, though C++ callers share the
  // same instance.
  QQmlEngine::setObjectOwnership(&instance(), QQmlEngine::CppOwnership);
  return &instance();
}

bool DesktopLinks::deliver(const QString &link) {
  const auto ref = richtext::parseExternalLink(link);
  if (!ref) {
    // Only the length: the link may name people.
    log::createLogger(QStringLiteral("DesktopLinks")).warn(QStringLiteral("Ignored a link the program does not open (%1 characters)").arg(link.size()));
    return false;
  }
  // Stored before the signal, since a directly connected slot may call takePending() at once.
  m_pending = timeline::mentionToVariant(*ref);
  emit linkRequested();
  return true;
}

QVariantMap DesktopLinks::takePending() {
  QVariantMap out;
  out.swap(m_pending);
  return out;
}

} // namespace hv::host
