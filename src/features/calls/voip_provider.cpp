/*
 * Presents the calls of a CallManager to the rest of the application through the provider store.
 * setClient() builds the manager and registers the API, views and header buttons; teardown()
 * undoes this. Starting or answering a call first loads the relay credentials and then drives the
 * MatrixCall, whose signals come back through onCallChanged(). From there the incoming and active
 * slots, the history and the per-call tables are updated, the tables being keyed by call id and
 * emptied when a call is dropped.
 */
#include "features/calls/voip_provider.h"

#include "core/i18n.h"
#include "core/logger.h"
#include "features/direct/dm_room_map.h"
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

// A process-wide lookup beside the provider's own m_calls. The QPointer values turn null when a
// call is deleted, so a stale entry can't hand out a dangling pointer.
QHash<QString, QPointer<MatrixCall>> &registry() {
  static QHash<QString, QPointer<MatrixCall>> calls;
  return calls;
}

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

// Reads the credentials as they are at this moment, so callers go through
// ensureHomeserverTurnServers first.
RelayServers relays() {
  const client::TurnServers t = client::homeserverTurnServers();
  return RelayServers{t.uris, t.username, t.password};
}

Error callNotFound() { return Error::make(QStringLiteral("Call not found")); }

apps::HVSysProviderStore &store() { return apps::HVSysProviderStore::instance(); }

// The registry's VoIP API, passed through to the provider while it lives.
class VoipApi : public apps::VoIPProviderAPI {
public:
  explicit VoipApi(SystemVoipProvider *p) : m_p(p) {}
  void startCall(const QString &roomId, bool video, Done<QString> done) override {
    if (!m_p)
      return done(Error::make(QStringLiteral("No VoIP provider")));
    m_p->startCall(roomId, video, std::move(done));
  }
  void answerCall(const QString &callId, bool video, Done<Unit> done) override {
    if (!m_p)
      return done(callNotFound());
    m_p->answerCall(callId, video, std::move(done));
  }
  void endCall(const QString &callId, Done<Unit> done) override {
    // Reports success where the other methods fail: with no provider there is no call left to end.
    // SystemVoipProvider::endCall treats an unknown id the same way.
    if (!m_p)
      return done(Unit{});
    m_p->endCall(callId, std::move(done));
  }
  void toggleMute(const QString &callId, Done<bool> done) override {
    if (!m_p)
      return done(callNotFound());
    m_p->toggleMute(callId, std::move(done));
  }
  void toggleVideo(const QString &callId, Done<bool> done) override {
    if (!m_p)
      return done(callNotFound());
    m_p->toggleVideo(callId, std::move(done));
  }
  void toggleScreenshare(const QString &callId, Done<bool> done) override {
    if (!m_p)
      return done(callNotFound());
    m_p->toggleScreenshare(callId, std::move(done));
  }

private:
  // Qt clears this when the provider is destroyed, and each method above checks it. The store
  // holds this object through a shared_ptr, so it can outlive the provider.
  QPointer<SystemVoipProvider> m_p;
};

} // namespace

// The time comes in as an argument, so the result depends on nothing else. The three extension
// points match the overlay, panel and header actions set up in registerWithRegistry().
apps::ProviderRegistration voipProviderRegistration(qint64 now) {
  apps::ProviderRegistration r;
  r.appId = QLatin1String(VOIP_PROVIDER_APP_ID);
  r.name = QStringLiteral("System VoIP");
  r.version = QStringLiteral("1.0.0");
  r.isActive = true;
  r.extensionPoints = QStringList{QLatin1String(apps::EXT_CHAT_HEADER_ACTIONS), QLatin1String(apps::EXT_INCOMING_CALL_OVERLAY),
                                  QLatin1String(apps::EXT_ACTIVE_CALL_PANEL)};
  r.registeredAt = now;
  return r;
}

QList<apps::ChatHeaderAction> voipHeaderActions(const std::function<void(const QString &, bool)> &place) {
  const QString id = QLatin1String(VOIP_PROVIDER_APP_ID);
  apps::ChatHeaderAction voice;
  voice.id = id + QStringLiteral(":voice");
  voice.label = i18n::t(QStringLiteral("calls.start_voice_call"), "Start voice call");
  voice.icon = QStringLiteral("phone");
  voice.priority = 100;
  voice.onClick = [place](const QString &roomId) { place(roomId, false); };
  // Starts as a copy of the voice action and then replaces each field that differs. A field added
  // to voice above this line is inherited by video unless it is replaced here too.
  apps::ChatHeaderAction video = voice;
  video.id = id + QStringLiteral(":video");
  video.label = i18n::t(QStringLiteral("calls.start_video_call"), "Start video call");
  video.icon = QStringLiteral("video");
  video.priority = 99;
  video.onClick = [place](const QString &roomId) { place(roomId, true); };
  return {voice, video};
}

// Reduces a call state name to one of four display states by substring, and the first match wins,
// so the order of the tests matters. "connecting" contains "connect" and shows as "connected";
// "ended" passes the first three tests and matches "end". A name that matches nothing shows as
// "connecting".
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

// Takes the first listed member who isn't us, which identifies the other side only in a one-to-one
// room. An unknown room, or one with nobody else in it, gives an empty RoomPeer.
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
// Null both for an unknown id and for a call that has since been deleted.
MatrixCall *getRegisteredCall(const QString &callId) { return registry().value(callId).data(); }

SystemVoipProvider::SystemVoipProvider(QObject *parent) : QObject(parent) {}

SystemVoipProvider::~SystemVoipProvider() { teardown(); }

void SystemVoipProvider::setClient(matrix::Client *client) {
  // Setting the same client again does nothing once the provider runs. If it isn't running, the
  // call goes on and tries to start again.
  if (client == m_client && (running() || !client))
    return;
  teardown();
  m_client = client;
  // Without the media support no manager is made and nothing is registered, yet clientChanged is
  // still emitted below.
  if (client && CallManager::voipSupported()) {
    m_manager = new CallManager(client, this);
    connect(m_manager, &CallManager::incomingCall, this, [this](MatrixCall *call) { track(call); });
    registerWithRegistry();
    voipLog().info(QStringLiteral("system VoIP provider started"));
  }
  emit clientChanged();
}

void SystemVoipProvider::registerWithRegistry() {
  apps::HVSysProviderStore &r = store();
  r.registerProvider(voipProviderRegistration(nowMs()));
  r.registerVoIPProvider(QLatin1String(VOIP_PROVIDER_APP_ID), std::make_shared<VoipApi>(this));
  r.registerIncomingCallOverlay(QUrl(QLatin1String(INCOMING_CALL_OVERLAY_VIEW)));
  r.registerActiveCallPanel(QUrl(QLatin1String(ACTIVE_CALL_PANEL_VIEW)));
  // The store keeps the closures below, so they hold a guarded pointer and do nothing once the
  // provider is gone.
  QPointer<SystemVoipProvider> self(this);
  const auto place = [self](const QString &roomId, bool video) {
    if (!self)
      return;
    self->startCall(roomId, video, [](Result<QString> placed) {
      if (!placed)
        voipLog().warn(QStringLiteral("call not placed: ") + placed.error().message);
    });
  };
  // The store calls this to get the buttons, so the labels are translated afresh each time.
  r.registerChatHeaderActions(QLatin1String(VOIP_PROVIDER_APP_ID), [self, place](const QString &) {
    QList<apps::ChatHeaderAction> actions = voipHeaderActions(place);
    // Group rooms start a conference, which this build does not run: the buttons stay where
    // the call is one-to-one (and in rooms the client does not know, where placing fails).
    for (apps::ChatHeaderAction &a : actions)
      a.isAvailable = [self](const QString &roomId) {
        const matrix::Room *room = self && self->m_client ? self->m_client->room(roomId) : nullptr;
        return !room || direct::isEffectiveDMRoom(*room, direct::DMRoomMap::shared());
      };
    return actions;
  });
  // From here on setIncoming() and setActive() also write to the store.
  m_registered = true;
}

void SystemVoipProvider::unregisterFromRegistry() {
  // The flag is cleared before the store is touched, so a second call does nothing and no slot
  // value is written during the removal.
  if (!std::exchange(m_registered, false))
    return;
  apps::HVSysProviderStore &r = store();
  r.unregisterChatHeaderActions(QLatin1String(VOIP_PROVIDER_APP_ID));
  r.unregisterVoIPProvider(QLatin1String(VOIP_PROVIDER_APP_ID));
  r.unregisterProvider(QLatin1String(VOIP_PROVIDER_APP_ID));
}

void SystemVoipProvider::teardown() {
  if (!m_manager)
    return;
  unregisterFromRegistry();
  for (const QString &id : m_calls.keys())
    unregisterCall(id);
  m_calls.clear();
  m_base.clear();
  m_muted.clear();
  m_cameraOff.clear();
  m_sharing.clear();
  // The manager hangs up what still runs; its calls are its children.
  CallManager *manager = std::exchange(m_manager, nullptr);
  // Deleting the manager hangs up its calls. Cutting the connections first keeps those signals out
  // of onCallChanged(), which would otherwise work on tables already cleared; calls ended this way
  // therefore leave no history entry.
  manager->disconnect(this);
  for (MatrixCall *c : manager->calls())
    c->disconnect(this);
  delete manager;
  m_incoming.reset();
  m_active.reset();
  emit callsChanged();
}

// Combines the stored facts of the call with its live state and a duration in whole seconds:
// started at 10000 and read at 12900 gives 2.
CallInfo SystemVoipProvider::snapshotOf(MatrixCall *call) const {
  CallInfo info = m_base.value(call->callId());
  info.state = shownCallState(call->stateName());
  if (info.startedAt)
    info.duration = (nowMs() - *info.startedAt) / 1000;
  return info;
}

void SystemVoipProvider::track(MatrixCall *call, bool video) {
  CallInfo base;
  base.roomId = call->roomId();
  base.callId = call->callId();
  const bool incoming = call->direction() == CallDirection::Incoming;
  base.direction = incoming ? QStringLiteral("incoming") : QStringLiteral("outgoing");
  // An outgoing call is tracked before it is placed, so its machine can't tell the type yet and
  // the caller's choice is used.
  base.isVideo = incoming ? call->isVideoCall() : video;
  base.state = shownCallState(call->stateName());
  const RoomPeer peer = roomPeer(m_client ? m_client->room(call->roomId()) : nullptr, m_client ? m_client->userId() : QString());
  base.remoteUserId = peer.userId;
  base.remoteDisplayName = peer.displayName;
  base.remoteAvatarUrl = peer.avatarUrl;
  base.startedAt = nowMs();
  // Stored before the signals are connected, because onCallChanged() builds its snapshot from this
  // entry.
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
  // An ending call emits stateChanged and then hungUp. The first one already writes the history
  // and drops the call, so this check and the disconnect in drop() keep the end from being
  // recorded twice.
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
    // Newest first, so trimming to the limit removes the oldest entries.
    m_history.prepend(h);
    while (m_history.size() > CALL_HISTORY_LIMIT)
      m_history.removeLast();
    drop(id);
    setIncoming(std::nullopt);
    setActive(std::nullopt);
    emit historyChanged();
    return;
  }
  // Only an incoming call that still rings belongs in the incoming slot. An outgoing call that is
  // ringing goes to the active one.
  if (snap.direction == QLatin1String("incoming") && snap.state == QLatin1String("ringing")) {
    setIncoming(snap);
    return;
  }
  setIncoming(std::nullopt);
  setActive(snap);
}

// Forgets the call here without deleting it, since the manager owns it. Dropping an id twice is
// harmless: take() then returns null and the removals find nothing.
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
  if (m_registered)
    store().setIncomingCall(c); // the slots may have cleared theirs: always tell
  if (c == m_incoming)
    return;
  m_incoming = c;
  emit callsChanged();
}

void SystemVoipProvider::setActive(const std::optional<CallInfo> &c) {
  // As with the incoming slot, the store hears every value while registered, but callsChanged goes
  // out only for a value that differs.
  if (m_registered)
    store().setActiveCall(c);
  if (c == m_active)
    return;
  m_active = c;
  emit callsChanged();
}

void SystemVoipProvider::startCall(const QString &roomId, bool video, Done<QString> done) {
  QPointer<SystemVoipProvider> self(this);
  // The credentials come first because the peer receives the relay servers when the media opens.
  // The provider may be destroyed during the wait, hence the guarded pointer.
  client::ensureHomeserverTurnServers(m_client, [self, roomId, video, done] {
    if (!self)
      return;
    MatrixCall *call = self->m_manager ? self->m_manager->createCall(roomId) : nullptr;
    if (!call) {
      done(Error::make(QStringLiteral("Unable to create Matrix call")));
      return;
    }
    call->setRelayServers(relays());
    // Tracked before placing, so state changes during placeCall() are seen and the peer's user id
    // can be read from m_base below.
    self->track(call, video);
    const QString id = call->callId();
    call->placeCall(video, self->m_base.value(id).remoteUserId);
    // Reports the id even if placing has already ended the call; that outcome reaches the slots
    // and the history instead.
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
    // Set before answering, because the call applies it when its media opens. Recording it in
    // m_cameraOff as well makes the first toggleVideo() turn the camera on.
    if (!video) {
      self->m_cameraOff.insert(callId, true);
      call->setLocalVideoMuted(true);
    }
    // Updated before answer(), which can trigger snapshots of this entry or even remove it, so the
    // reference must not be used after that call. Restarting the clock leaves the ringing out of
    // the duration: ringing from 0 s, answered at 20 s and ended at 50 s gives 30, not 50.
    CallInfo &base = self->m_base[callId];
    base.isVideo = video;
    base.startedAt = nowMs();
    call->answer(video);
    self->setIncoming(std::nullopt);
    // The media may have failed at once, which already dropped the call.
    if (self->m_calls.contains(callId)) {
      // Shown as connected right after answering, without waiting for the media. The next state
      // change replaces this with a real snapshot.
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
    // If hanging up ended the call, onCallChanged() has already recorded and dropped it during
    // hangup(), and this repeat finds nothing to do.
    drop(callId);
    setIncoming(std::nullopt);
    setActive(std::nullopt);
  }
  done(Unit{});
}

void SystemVoipProvider::flip(QHash<QString, bool> &flags, const QString &callId, Done<bool> done,
                              const std::function<bool(MatrixCall *, bool)> &apply) {
  MatrixCall *call = m_calls.value(callId);
  if (!call) {
    done(callNotFound());
    return;
  }
  // A missing flag counts as false, so the first toggle asks for true. What apply returns is
  // stored and reported, not what was asked for, so a refused change leaves the flag off.
  const bool value = apply(call, !flags.value(callId));
  flags.insert(callId, value);
  done(value);
}

void SystemVoipProvider::toggleMute(const QString &callId, Done<bool> done) {
  flip(m_muted, callId, std::move(done), [](MatrixCall *c, bool muted) {
    c->setMicrophoneMuted(muted);
    return muted;
  });
}

// The reported value means "camera off": true says the picture is now hidden.
void SystemVoipProvider::toggleVideo(const QString &callId, Done<bool> done) {
  flip(m_cameraOff, callId, std::move(done), [](MatrixCall *c, bool off) {
    c->setLocalVideoMuted(off);
    return off;
  });
}

// MatrixCall::setScreensharingEnabled() returns false, so a toggle asks for true, stores false and
// reports false, and the next one asks for true again.
void SystemVoipProvider::toggleScreenshare(const QString &callId, Done<bool> done) {
  // On only when asked for and the media side did not refuse (the user may cancel the picker).
  flip(m_sharing, callId, std::move(done),
       [](MatrixCall *c, bool requested) { return requested && c->setScreensharingEnabled(requested); });
}

// Lists every tracked call, including those still ringing. The state is read live from the call,
// while the room and type come from the stored entry.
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

} // namespace hv::calls
