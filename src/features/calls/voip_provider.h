// The built-in system VoIP provider: the application around the library's one-to-one calls. It
// places and answers calls, keeps the live call objects (the call registry) and the snapshots
// the call views show (the incoming and the active call), the per-call toggles and the history
// of finished calls, and fetches relay credentials before a call starts.
#pragma once

#include "core/result.h"
#include "features/apps/provider_store.h"
#include "features/calls/matrix_call.h"

#include "matrix/client.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>


namespace hv::calls {

inline const char *const VOIP_PROVIDER_APP_ID = "system.hv-core.voip";
inline constexpr int CALL_HISTORY_LIMIT = 50;

// The shown state for a library state name: "connected", "ringing", "connecting" or "ended".
QString shownCallState(const QString &libraryState);

// The snapshot of a call that the call views show (the provider registry's record).
using CallInfo = apps::CallInfo;

struct CallHistoryEntry {
  QString callId, roomId, direction;
  bool isVideo = false;
  QString state = QStringLiteral("completed");
  qint64 startedAt = 0, endedAt = 0, duration = 0;
  QString remoteUserId, remoteDisplayName;
};

struct ActiveCallSummary {
  QString roomId, callId;
  bool isVideo = false;
  QString state;
};

// The peer of a room: the first joined member who is not the signed-in user (all empty when none).
struct RoomPeer {
  QString userId, displayName, avatarUrl;
};
RoomPeer roomPeer(const matrix::Room *room, const QString &ownUserId);

// Process-wide: call ID → the live call, for views that need its media.
void registerCall(MatrixCall *call);
void unregisterCall(const QString &callId);
MatrixCall *getRegisteredCall(const QString &callId);

// The provider's registration record, its views and its chat-header actions.
inline const char *const INCOMING_CALL_OVERLAY_VIEW = "qrc:/qml/calls/IncomingCallOverlay.qml";
inline const char *const ACTIVE_CALL_PANEL_VIEW = "qrc:/qml/calls/ActiveCallPanel.qml";
apps::ProviderRegistration voipProviderRegistration(qint64 nowMs);
// The voice and video call buttons for a room: offered where a call is one-to-one (an
// effective direct chat); `place` runs for a click with the room and the kind.
QList<apps::ChatHeaderAction> voipHeaderActions(const std::function<void(const QString &roomId, bool video)> &place);

class SystemVoipProvider : public QObject {
  Q_OBJECT
  Q_PROPERTY(hv::matrix::Client *client READ client WRITE setClient NOTIFY clientChanged)

public:
  template <typename T> using Done = std::function<void(Result<T>)>;
  explicit SystemVoipProvider(QObject *parent = nullptr);
  ~SystemVoipProvider() override;

  matrix::Client *client() const { return m_client; }
  // Starts the provider for the client (when this device can run calls); a change of client, or
  // none, tears the previous one down first.
  void setClient(matrix::Client *client);
  bool running() const { return m_manager != nullptr; }
  CallManager *manager() const { return m_manager; }

  void startCall(const QString &roomId, bool video, Done<QString> done);
  void answerCall(const QString &callId, bool video, Done<Unit> done);
  void endCall(const QString &callId, Done<Unit> done);
  void toggleMute(const QString &callId, Done<bool> done);
  void toggleVideo(const QString &callId, Done<bool> done);
  void toggleScreenshare(const QString &callId, Done<bool> done);
  QList<ActiveCallSummary> getActiveCalls() const;
  QList<CallHistoryEntry> getCallHistory() const { return m_history; }

  std::optional<CallInfo> incomingCall() const { return m_incoming; }
  std::optional<CallInfo> activeCall() const { return m_active; }

signals:
  void clientChanged();
  void callsChanged();
  void historyChanged();

private:
  void teardown();
  void registerWithRegistry();
  void unregisterFromRegistry();
  // `video`: an outgoing call's kind (an incoming call's comes from its invite).
  void track(MatrixCall *call, bool video = false);
  void onCallChanged(MatrixCall *call, bool hungUp);
  void drop(const QString &callId);
  // Flips a per-call toggle through `apply` (which answers the value that took effect).
  void flip(QHash<QString, bool> &flags, const QString &callId, Done<bool> done,
            const std::function<bool(MatrixCall *, bool)> &apply);
  CallInfo snapshotOf(MatrixCall *call) const;
  void setIncoming(const std::optional<CallInfo> &c);
  void setActive(const std::optional<CallInfo> &c);

  QPointer<matrix::Client> m_client;
  CallManager *m_manager = nullptr;
  QHash<QString, MatrixCall *> m_calls;
  QHash<QString, CallInfo> m_base;
  QHash<QString, bool> m_muted, m_cameraOff, m_sharing;
  QList<CallHistoryEntry> m_history;
  std::optional<CallInfo> m_incoming, m_active;
  bool m_registered = false;
};

} // namespace hv::calls
