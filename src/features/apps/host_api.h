// The host API that mini-app pages call: a call names a method and carries JSON arguments; the
// answer comes later, once. Feature modules plug in as services, each naming its methods and
// the permission each needs; the router refuses a call whose permission is not effective for
// the calling app before any service sees it.
#pragma once

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace hv::apps {

// "Permission denied: " + the permission ID: the text every refused gated call fails with.
QString permissionDenied(const QString &permission);

struct HostCall {
  QString appId;
  QString method;
  QJsonObject args;
};

// The one answer to one call. Copies share it: the first resolve or reject is delivered, later
// ones are dropped, so a service may give a copy to several paths (a dialog and its closing).
class HostReply {
public:
  using Sink = std::function<void(bool ok, const QJsonValue &result, const QString &error)>;
  explicit HostReply(Sink sink);
  void resolve(const QJsonValue &result = QJsonValue()) const;
  void reject(const QString &error) const;
  bool answered() const;

private:
  struct State;
  std::shared_ptr<State> m_state;
};

class HostApiService {
public:
  virtual ~HostApiService() = default;
  // Method name -> the permission it needs; "" for a method any app may call.
  virtual QHash<QString, QString> methods() const = 0;
  // Called only for a method of methods() whose permission is effective for `call.appId`.
  virtual void invoke(const HostCall &call, HostReply reply) = 0;
  // Gated methods whose refusal is quiet: the router logs the refusal and answers this neutral
  // value instead of failing. None unless a service names some.
  virtual QHash<QString, QJsonValue> quietRefusals() const { return {}; }
};

class HostApiRouter {
public:
  // Whether `permission` is effective for `appId`: declared in its manifest and granted.
  using Effective = std::function<bool(const QString &appId, const QString &permission)>;

  // Until an Effective is set, no gated method is effective.
  void setEffective(Effective effective) { m_effective = std::move(effective); }
  // The service stays owned by the caller and must outlive the router's use of it. A method
  // another service already claimed stays with the first one.
  void addService(HostApiService *service);
  // Unknown method: rejected with "Unknown method: " + name. A gated method whose permission is
  // not effective: rejected with permissionDenied (a quiet one logs that text and resolves with
  // its neutral value), and the service never sees the call.
  void dispatch(const HostCall &call, const HostReply &reply) const;

private:
  struct Route {
    HostApiService *service = nullptr;
    QString permission;
    std::optional<QJsonValue> quiet;
  };
  QHash<QString, Route> m_routes;
  Effective m_effective;
};

} // namespace hv::apps
