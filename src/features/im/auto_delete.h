// Room-wide deletion for people who may redact: the room's auto-delete interval (the state event
// halvion.room.auto_delete, announced with a notice) with a run that redacts every message older
// than it, and "delete all", which redacts the whole history and leaves a notice with the count.
// Both work only through this client's redactions, when the user asks.
#pragma once

#include "features/im/room_store_view.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace hv::im {

inline constexpr const char *AUTO_DELETE_EVENT = "halvion.room.auto_delete";
inline constexpr int AUTO_DELETE_RUN_PAUSE_MS = 100;
inline constexpr int DELETE_ALL_PAUSE_MS = 300;
inline constexpr int DELETE_ALL_MAX_PAUSE_MS = 5000;
inline constexpr int DELETE_ALL_ATTEMPTS = 3;

struct AutoDeleteSettings {
  bool enabled = false;
  qint64 maxAge = 0; // seconds
  QString enabledBy;
  qint64 enabledAt = 0; // ms
};
// The read rule: no event or a max_age that is no number is no setting.
std::optional<AutoDeleteSettings> readAutoDeleteSettings(const QJsonObject &content);
// The five intervals in seconds (0 is off) and the key each is named by.
QList<qint64> autoDeleteOptions();
QString autoDeleteOptionKey(qint64 seconds);
QJsonObject autoDeleteStateContent(qint64 seconds, const QString &userId, qint64 nowMs);
QJsonObject autoDeleteNotice(qint64 seconds);
QJsonObject deleteAllNotice(const QString &userName, const QString &userId, int count);
// A notice this program posted about deletion (exempt from delete all).
bool isHvSystemNotice(const QJsonObject &content);
// Without power levels only a direct chat's people manage; otherwise the level must reach
// `redact` (the user's entry, else users_default, else 0).
bool canManageAutoDelete(bool hasPowerLevels, bool isDirect, int userLevel, int redactLevel);
// Messages (after decryption) that are not redacted and older than the cut-off, oldest first.
QStringList autoDeleteCandidates(const QList<QJsonObject> &events, qint64 cutoffMs);
// Messages and polls that are not redacted and not this program's notices.
QStringList deleteAllCandidates(const QList<QJsonObject> &events);

// The pauses of delete all under rate limits: after a limit the wait is the server's
// retry_after_ms, else twice the pause; the pause then doubles up to 5 s. A success sets it
// back to 300 ms.
struct DeletePacing {
  int pauseMs = DELETE_ALL_PAUSE_MS;
  int waitAfterLimit(std::optional<qint64> retryAfterMs);
  void succeeded() { pauseMs = DELETE_ALL_PAUSE_MS; }
};

class AutoDeleteState : public RoomStoreView {
  Q_OBJECT
  Q_PROPERTY(QString roomId READ roomId WRITE setRoomId NOTIFY roomIdChanged)
  Q_PROPERTY(bool canManage READ canManage NOTIFY changed)
  Q_PROPERTY(bool isDirect READ isDirect NOTIFY changed)
  Q_PROPERTY(bool isEnabled READ isEnabled NOTIFY changed)
  Q_PROPERTY(qint64 maxAge READ maxAge NOTIFY changed)
  Q_PROPERTY(QString enabledBy READ enabledBy NOTIFY changed)
  Q_PROPERTY(qint64 enabledAt READ enabledAt NOTIFY changed)
  Q_PROPERTY(bool saving READ saving NOTIFY progressChanged)
  Q_PROPERTY(bool isDeleting READ isDeleting NOTIFY progressChanged)
  Q_PROPERTY(int progress READ progress NOTIFY progressChanged)
  Q_PROPERTY(int deletedCount READ deletedCount NOTIFY progressChanged)
  Q_PROPERTY(int totalToDelete READ totalToDelete NOTIFY progressChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY progressChanged)

public:
  explicit AutoDeleteState(QObject *parent = nullptr);

  QString roomId() const { return m_roomId; }
  void setRoomId(const QString &id);
  bool canManage() const { return m_canManage; }
  bool isDirect() const { return m_isDirect; }
  bool isEnabled() const { return m_settings.enabled && m_settings.maxAge > 0; }
  qint64 maxAge() const { return m_settings.maxAge; }
  QString enabledBy() const { return m_settings.enabledBy; }
  qint64 enabledAt() const { return m_settings.enabledAt; }
  bool saving() const { return m_saving; }
  bool isDeleting() const { return m_deleting; }
  int progress() const { return m_progress; }
  int deletedCount() const { return m_deleted; }
  int totalToDelete() const { return m_total; }
  QString errorText() const { return m_error; }

  Q_INVOKABLE QVariantList options() const;
  Q_INVOKABLE QString enabledAtText() const;
  Q_INVOKABLE bool setAutoDelete(qint64 seconds);
  // Redacts every message older than the interval; `runFinished` gives the count.
  Q_INVOKABLE bool runDeletion();
  // Redacts the whole history (after the view's confirmation); `deleteAllFinished` gives the count.
  Q_INVOKABLE bool deleteAllMessages();

signals:
  void roomIdChanged();
  void changed();
  void progressChanged();
  void runFinished(int redacted);
  void deleteAllFinished(int redacted);

protected:
  void bindClient(matrix::Client *client) override;
  void storeChanged() override { recompute(); }

private:
  void recompute();
  QList<QJsonObject> windowEvents() const;
  void setError(const QString &text);
  void runPass(qint64 cutoffMs);
  void redactNext(QStringList ids, int index, qint64 cutoffMs);
  void loadAllHistory(std::function<void()> done);
  void deleteNext(QStringList ids, int index, int attempt, DeletePacing pacing);
  void finishDeleteAll();

  QString m_roomId;
  AutoDeleteSettings m_settings;
  bool m_canManage = false, m_isDirect = false, m_saving = false, m_deleting = false;
  int m_progress = 0, m_deleted = 0, m_total = 0;
  QString m_error;
  quint64 m_generation = 0;
};

} // namespace hv::im
