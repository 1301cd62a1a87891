/*
 * Routes a call by method name to the service that claimed it, with the permission check in
 * between, and carries the answer back through state shared by all copies of a reply. Adding
 * services fills the route table that dispatch reads, so a method is unknown until its service is
 * added. Dispatch either answers the call itself or passes it on to the service.
 */
#include "features/apps/host_api.h"

#include "core/logger.h"

namespace hv::apps {

QString permissionDenied(const QString &permission) { return QStringLiteral("Permission denied: ") + permission; }

struct HostReply::State {
  Sink sink;
  bool answered = false;
};

HostReply::HostReply(Sink sink) : m_state(std::make_shared<State>()) { m_state->sink = std::move(sink); }

void HostReply::resolve(const QJsonValue &result) const {
  if (m_state->answered)
    return;
  // Set before the sink runs, so a sink that leads back to this reply cannot deliver a second
  // answer.
  m_state->answered = true;
  if (m_state->sink)
    m_state->sink(true, result, QString());
}

void HostReply::reject(const QString &error) const {
  if (m_state->answered)
    return;
  m_state->answered = true;
  if (m_state->sink)
    m_state->sink(false, QJsonValue(), error);
}

bool HostReply::answered() const { return m_state->answered; }

void HostApiRouter::addService(HostApiService *service) {
  const auto methods = service->methods();
  const auto quiet = service->quietRefusals();
  for (auto it = methods.cbegin(); it != methods.cend(); ++it) {
    if (m_routes.contains(it.key())) {
      hv::log::createLogger(QStringLiteral("RU Zav Runtime"))
          .warn(QStringLiteral("Host method claimed twice, first service kept: ") + it.key());
      continue;
    }
    Route route{service, it.value(), std::nullopt};
    // The optional separates a quiet route whose neutral value is JSON null from a route that is
    // not quiet.
    if (quiet.contains(it.key()))
      route.quiet = quiet.value(it.key());
    m_routes.insert(it.key(), route);
  }
}

void HostApiRouter::dispatch(const HostCall &call, const HostReply &reply) const {
  const auto it = m_routes.constFind(call.method);
  if (it == m_routes.cend()) {
    reply.reject(QStringLiteral("Unknown method: ") + call.method);
    return;
  }
  if (!it->permission.isEmpty() && !(m_effective && m_effective(call.appId, it->permission))) {
    if (it->quiet) {
      hv::log::createLogger(QStringLiteral("RU Zav Runtime")).warn(permissionDenied(it->permission));
      reply.resolve(*it->quiet);
    } else {
      reply.reject(permissionDenied(it->permission));
    }
    return;
  }
  it->service->invoke(call, reply);
}

} // namespace hv::apps
