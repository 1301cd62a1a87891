// The WebApps open in this window, in opening order, and the one shown (none when all are
// minimised). Memory only: WebApps close when the window reloads.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace hv::apps {

struct OpenWebApp {
  QString id, name, url;
  std::optional<QString> iconUrl;
  qint64 openedAt = 0;
};

class OpenWebAppsStore : public QObject {
  Q_OBJECT
public:
  using Clock = std::function<qint64()>;
  explicit OpenWebAppsStore(QObject *parent = nullptr);

  // Already open: shown; otherwise appended and shown.
  void openWebApp(const OpenWebApp &app);
  // Its frame goes with it; when it was shown, nothing is.
  void closeWebApp(const QString &id);
  // Nothing shown; every frame stays alive.
  void minimizeWebApp();
  void activateWebApp(const QString &id);
  void closeAllWebApps();
  bool isOpen(const QString &id) const { return getOpenWebApp(id).has_value(); }
  bool isActive(const QString &id) const { return !id.isEmpty() && m_active == id; }
  std::optional<OpenWebApp> getOpenWebApp(const QString &id) const;
  const QList<OpenWebApp> &openWebApps() const { return m_open; }
  QString activeWebAppId() const { return m_active; }
  void setClock(Clock clock) { m_clock = std::move(clock); }

signals:
  void changed();

private:
  QList<OpenWebApp> m_open;
  QString m_active;
  Clock m_clock;
};

} // namespace hv::apps
