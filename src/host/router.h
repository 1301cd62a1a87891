// The window's navigation: current path and query, the guards of the route table, and the
// QML view that each path shows. Every navigation first reads whether a session is stored.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>

namespace hv::host {

class Router : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString path READ path NOTIFY routeChanged)
  Q_PROPERTY(QString query READ query NOTIFY routeChanged)
  // Only the non-empty search values of the current route's known parameters.
  Q_PROPERTY(QVariantMap searchParams READ searchParams NOTIFY routeChanged)
  // "none" while a guard runs, "auth" for the sign-in screens, "im" for the messenger.
  Q_PROPERTY(QString view READ view NOTIFY routeChanged)
  Q_PROPERTY(QString viewSource READ viewSource NOTIFY routeChanged)
  Q_PROPERTY(bool authenticatedRoute READ authenticatedRoute NOTIFY routeChanged)

public:
  // Answers whether a session is stored; the session layer installs the real reader.
  using SessionProbe = std::function<void(QObject *context, std::function<void(bool)> done)>;

  explicit Router(QObject *parent = nullptr);
  void setSessionProbe(SessionProbe probe) { m_probe = std::move(probe); }

  QString path() const { return m_path; }
  QString query() const { return m_query; }
  QVariantMap searchParams() const;
  QString view() const { return m_view; }
  QString viewSource() const;
  bool authenticatedRoute() const { return m_view == QLatin1String("im"); }

  // `target` is an app path with an optional query ("/login?username=a").
  Q_INVOKABLE void navigate(const QString &target);
  // A full reload of a path: the view is torn down first, then rebuilt (sign-out, retry).
  Q_INVOKABLE void reload(const QString &target = {});

signals:
  void routeChanged();

private:
  void apply(const QString &target, int depth);
  SessionProbe m_probe;
  QString m_path;
  QString m_query;
  QString m_view = QStringLiteral("none");
  int m_generation = 0;
};

} // namespace hv::host
