// Token refresh across every process of one profile: a refresh token is single-use, so one
// process exchanges it under a cross-process lease and stores the new pair before anyone goes
// on; the others adopt the stored pair instead of spending their own, already dead, token.
#pragma once

#include "core/result.h"
#include "matrix/api.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace hv::client {

inline constexpr qint64 LEASE_MS = 60000;
inline constexpr qint64 ACQUIRE_TIMEOUT_MS = 75000;
inline constexpr int LEASE_RETRY_BASE_MS = 75;
inline constexpr int LEASE_RETRY_JITTER_MS = 75; // plus a random 0..74 ms

// The lease record in the profile ("<lock name>.lease", guarded by "<lock name>.guard"): the
// read-check-write of one acquisition runs under an exclusive lock of the guard file, so it is
// one transaction across processes.
class LeaseFile {
public:
  explicit LeaseFile(QString directory, QString lockName);
  // Takes the lease when there is none, it expired (expiresAt <= now) or it is this owner's.
  bool tryAcquire(const QString &owner, qint64 nowMs);
  // Deletes the lease only while it is still this owner's.
  void release(const QString &owner);
  // The current record (owner, expiresAt), for tests and diagnostics.
  std::optional<std::pair<QString, qint64>> read() const;
  // Writes a record as is (tests: a lease of another owner).
  bool write(const QString &owner, qint64 expiresAt);

private:
  QString m_leasePath;
  QString m_guardPath;
};

// Runs `action` while holding the lease of `lockName` in the profile. `action` gets a
// `release` function it must call once when it is done. Without the lease within
// ACQUIRE_TIMEOUT_MS, `timedOut` gets "Timed out waiting for token refresh lock".
struct LockOptions {
  QString directory; // the profile directory when empty
  std::function<qint64()> now;
  qint64 acquireTimeoutMs = ACQUIRE_TIMEOUT_MS;
};
void withTokenRefreshLock(QObject *context, std::function<void(std::function<void()> release)> action,
                          std::function<void(Error)> timedOut, LockOptions options = {});

// The refresh callback the client library calls with the refresh token it holds.
matrix::TokenRefreshFunction createTokenRefreshFunction(const QString &baseUrl, QObject *context,
                                                        LockOptions options = {});

} // namespace hv::client
