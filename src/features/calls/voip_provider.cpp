#include "features/calls/voip_provider.h"

#include "core/logger.h"
#include "matrix/client.h"
#include "matrix/names.h"
#include "matrix/room.h"
#include "session/client/client_lifecycle.h"

#include <QDateTime>

namespace hv::calls {
namespace {

const log::PlainLogger &voipLog() {
  static const log::PlainLogger log = log::createLogger(QStringLiteral("VoIP"));
  return log;
}

QHash<QString, QPointer<MatrixCall>> &registry() {
  static QHash<QString, QPointer<MatrixCall>> calls;
  return calls;
}

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

RelayServers relays() {
  const client::TurnServers t = client::homeserverTurnServers();
  return RelayServers{t.uris, t.username, t.password};
}

Error callNotFound() { return Error::make(QStringLiteral("Call not found")); }

} // namespace

QString shownCallState(const QString &libraryState) {
  const QString s = libraryState.toLower();
  if (s.contains(QLatin1String("connect")))
    return QStringLiteral("connected");
  if (s.contains(QLatin1String("ring")) || s.contains(QLatin1String("invite")))
    return QStringLiteral("ringing");
  if (s.contains(QLatin1String("create")) || s.contains(QLatin1String("wait")))
    return QStringLiteral("connecting");
  if (s.contains(QLatin1String("end")) || s.contains(QLatin1String("hangup")))
    return QStringLiteral("ended");
  return QStringLiteral("connecting");
}

QVariantMap CallInfo::toVariant() const {
  QVariantMap m{{QStringLiteral("roomId"), roomId},      {QStringLiteral("callId"), callId},
                {QStringLiteral("direction"), direction}, {QStringLiteral("isVideo"), isVideo},
                {QStringLiteral("state"), state}};
  if (!remoteUserId.isEmpty())
    m.insert(QStringLiteral("remoteUserId"), remoteUserId);
  if (!remoteDisplayName.isEmpty())
    m.insert(QStringLiteral("remoteDisplayName"), remoteDisplayName);
  if (!remoteAvatarUrl.isEmpty())
    m.insert(QStringLiteral("remoteAvatarUrl"), remoteAvatarUrl);
  if (startedAt)
    m.insert(QStringLiteral("startedAt"), double(*startedAt));
  if (duration)
    m.insert(QStringLiteral("duration"), double(*duration));
  return m;
}

RoomPeer roomPeer(const matrix::Room *room, const QString &ownUserId) {
  if (!room)
    return {};
  for (const QString &id : room->memberIds()) {
    if (id == ownUserId)
      continue;
    const QJsonObject content = room->stateEvent(matrix::event_type::MEMBER, id)
                                    .value(QLatin1String("content"))
                                    .toObject();
    return RoomPeer{id, room->memberDisplayName(id), content.value(QLatin1String("avatar_url")).toString()};
  }
  return {};
}

void registerCall(MatrixCall *call) {
  if (call)
    registry().insert(call->callId(), call);
}
void unregisterCall(const QString &callId) { registry().remove(callId); }
MatrixCall *getRegisteredCall(const QString &callId) { return registry().value(callId).data(); }

SystemVoipProvider::SystemVoipProvider(QObject *parent) : QObject(parent) {}

SystemVoipProvider::~SystemVoipProvider() { teardown(); }

void SystemVoipProvider::setClient(matrix::Client *client) {
  if (client == m_client && (running() || !client))
    return;
  teardown();
  m_client = client;
  if (client && CallManager::voipSupported()) {
    m_manager = new CallManager(client, this);
    connect(m_manager, &CallManager::incomingCall, this, [this](MatrixCall *call) { track(call); });
    voipLog().info(QStringLiteral("system VoIP provider started"));
  }
  emit clientChanged();
}

void SystemVoipProvider::teardown() {
  if (!m_manager)
    return;
  for (const QString &id : m_calls.keys())
    unregisterCall(id);
  m_calls.clear();
  m_base.clear();
  m_muted.clear();
  m_cameraOff.clear();
  m_sharing.clear();
  // The manager hangs up what still runs; its calls are its children.
  CallManager *manager = std::exchange(m_manager, nullptr);
  manager->disconnect(this);
  for (MatrixCall *c : manager->calls())
    c->disconnect(this);
  delete manager;
  m_incoming.reset();
  m_active.reset();
  emit callsChanged();
}

CallInfo SystemVoipProvider::snapshotOf(MatrixCall *call) const {
  CallInfo info = m_base.value(call->callId());
  info.state = shownCallState(call->stateName());
  if (info.startedAt)
    info.duration = (nowMs() - *info.startedAt) / 1000;
  return info;
}

void SystemVoipProvider::track(MatrixCall *call) {
  CallInfo base;
  base.roomId = call->roomId();
  base.callId = call->callId();
  const bool incoming = call->direction() == CallDirection::Incoming;
  base.direction = incoming ? QStringLiteral("incoming") : QStringLiteral("outgoing");
  base.isVideo = call->isVideoCall();
  base.state = shownCallState(call->stateName());
  const RoomPeer peer = roomPeer(m_client ? m_client->room(call->roomId()) : nullptr, m_client ? m_client->userId() : QString());
  base.remoteUserId = peer.userId;
  base.remoteDisplayName = peer.displayName;
  base.remoteAvatarUrl = peer.avatarUrl;
  base.startedAt = nowMs();
  m_base.insert(call->callId(), base);
  m_calls.insert(call->callId(), call);
  registerCall(call);
  connect(call, &MatrixCall::stateChanged, this, [this, call] { onCallChanged(call, false); });
  connect(call, &MatrixCall::hungUp, this, [this, call] { onCallChanged(call, true); });
  if (incoming)
    setIncoming(base);
  else
    setActive(base);
}

void SystemVoipProvider::onCallChanged(MatrixCall *call, bool hungUp) {
  const QString id = call->callId();
  if (!m_calls.contains(id))
    return;
  CallInfo snap = snapshotOf(call);
  voipLog().debug(QStringLiteral("call %1 is %2 (%3)").arg(id, call->stateName(), snap.state));
  if (hungUp)
    snap.state = QStringLiteral("ended");
  if (snap.state == QLatin1String("ended")) {
    CallHistoryEntry h;
    h.callId = id;
    h.roomId = snap.roomId;
    h.direction = snap.direction;
    h.isVideo = snap.isVideo;
    h.startedAt = snap.startedAt.value_or(0);
    h.endedAt = nowMs();
    h.duration = snap.duration.value_or(0);
    h.remoteUserId = snap.remoteUserId;
    h.remoteDisplayName = snap.remoteDisplayName;
    m_history.prepend(h);
    while (m_history.size() > CALL_HISTORY_LIMIT)
      m_history.removeLast();
    drop(id);
    setIncoming(std::nullopt);
    setActive(std::nullopt);
    emit historyChanged();
    return;
  }
  if (snap.direction == QLatin1String("incoming") && snap.state == QLatin1String("ringing")) {
    setIncoming(snap);
    return;
  }
  setIncoming(std::nullopt);
  setActive(snap);
}

void SystemVoipProvider::drop(const QString &callId) {
  if (MatrixCall *c = m_calls.take(callId))
    c->disconnect(this);
  m_base.remove(callId);
  m_muted.remove(callId);
  m_cameraOff.remove(callId);
  m_sharing.remove(callId);
  unregisterCall(callId);
}

void SystemVoipProvider::setIncoming(const std::optional<CallInfo> &c) {
  if (c == m_incoming)
    return;
  m_incoming = c;
  emit callsChanged();
}

void SystemVoipProvider::setActive(const std::optional<CallInfo> &c) {
  if (c == m_active)
    return;
  m_active = c;
  emit callsChanged();
}

void SystemVoipProvider::startCall(const QString &roomId, bool video, Done<QString> done) {
  QPointer<SystemVoipProvider> self(this);
  client::ensureHomeserverTurnServers(m_client, [self, roomId, video, done] {
    if (!self)
      return;
    MatrixCall *call = self->m_manager ? self->m_manager->createCall(roomId) : nullptr;
    if (!call) {
      done(Error::make(QStringLiteral("Unable to create Matrix call")));
      return;
    }
    call->setRelayServers(relays());
    self->track(call);
    const QString id = call->callId();
    call->placeCall(video, self->m_base.value(id).remoteUserId);
    done(id);
  });
}

void SystemVoipProvider::answerCall(const QString &callId, bool video, Done<Unit> done) {
  if (!m_calls.contains(callId)) {
    done(callNotFound());
    return;
  }
  QPointer<SystemVoipProvider> self(this);
  client::ensureHomeserverTurnServers(m_client, [self, callId, video, done] {
    MatrixCall *call = self ? self->m_calls.value(callId) : nullptr;
    if (!call) {
      done(callNotFound()); // it ended while the credentials loaded
      return;
    }
    call->setRelayServers(relays());
    if (!video) {
      self->m_cameraOff.insert(callId, true);
      call->setLocalVideoMuted(true);
    }
    CallInfo &base = self->m_base[callId];
    base.isVideo = video;
    base.startedAt = nowMs();
    call->answer(video);
    self->setIncoming(std::nullopt);
    // The media may have failed at once, which already dropped the call.
    if (self->m_calls.contains(callId)) {
      CallInfo active = self->m_base.value(callId);
      active.direction = QStringLiteral("incoming");
      active.state = QStringLiteral("connected");
      active.duration.reset();
      self->setActive(active);
    }
    done(Unit{});
  });
}

void SystemVoipProvider::endCall(const QString &callId, Done<Unit> done) {
  if (MatrixCall *call = m_calls.value(callId)) {
    call->hangup(QLatin1String(end_reason::USER_HANGUP));
    drop(callId);
    setIncoming(std::nullopt);
    setActive(std::nullopt);
  }
  done(Unit{});
}

void SystemVoipProvider::toggleMute(const QString &callId, Done<bool> done) {
  MatrixCall *call = m_calls.value(callId);
  if (!call) {
    done(callNotFound());
    return;
  }
  const bool muted = !m_muted.value(callId);
  m_muted.insert(callId, muted);
  call->setMicrophoneMuted(muted);
  done(muted);
}

void SystemVoipProvider::toggleVideo(const QString &callId, Done<bool> done) {
  MatrixCall *call = m_calls.value(callId);
  if (!call) {
    done(callNotFound());
    return;
  }
  const bool off = !m_cameraOff.value(callId);
  m_cameraOff.insert(callId, off);
  call->setLocalVideoMuted(off);
  done(off);
}

void SystemVoipProvider::toggleScreenshare(const QString &callId, Done<bool> done) {
  MatrixCall *call = m_calls.value(callId);
  if (!call) {
    done(callNotFound());
    return;
  }
  const bool requested = !m_sharing.value(callId);
  const bool sharing = requested && call->setScreensharingEnabled(requested);
  m_sharing.insert(callId, sharing);
  done(sharing);
}

QList<ActiveCallSummary> SystemVoipProvider::getActiveCalls() const {
  QList<ActiveCallSummary> out;
  for (auto it = m_calls.cbegin(); it != m_calls.cend(); ++it) {
    const CallInfo &base = m_base[it.key()];
    // A voice call never shows video, whatever its camera toggle says.
    out << ActiveCallSummary{base.roomId, it.key(), base.isVideo && !m_cameraOff.value(it.key()),
                             shownCallState(it.value()->stateName())};
  }
  return out;
}

void SystemVoipProvider::answer(const QString &callId, bool video) {
  answerCall(callId, video, [this](Result<Unit> r) {
    if (!r)
      voipLog().error(QStringLiteral("Failed to answer call: ") + r.error().message);
    setIncoming(std::nullopt);
  });
}

void SystemVoipProvider::reject(const QString &callId) {
  endCall(callId, [this](Result<Unit>) { setIncoming(std::nullopt); });
}

void SystemVoipProvider::end(const QString &callId) {
  endCall(callId, [this](Result<Unit>) { setActive(std::nullopt); });
}

void SystemVoipProvider::toggle(const QString &what, const QString &callId) {
  auto report = [this, what, callId](const char *failure) {
    return [this, what, callId, failure](Result<bool> r) {
      if (!r) {
        voipLog().error(QLatin1String(failure) + r.error().message);
        return;
      }
      emit toggled(what, callId, r.value());
    };
  };
  if (what == QLatin1String("mute"))
    toggleMute(callId, report("Failed to toggle mute: "));
  else if (what == QLatin1String("video"))
    toggleVideo(callId, report("Failed to toggle video: "));
  else if (what == QLatin1String("screenshare"))
    toggleScreenshare(callId, report("Failed to toggle screenshare: "));
}

} // namespace hv::calls
