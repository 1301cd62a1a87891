/*
 * Serialises token refreshes through a lease file and performs the refresh while the lease is
 * held. Two layers work together: the lock on the guard file covers one short read-check-write,
 * while the lease record spans the network exchange and expires by itself if its holder dies. The
 * function from createTokenRefreshFunction goes through withTokenRefreshLock, which polls
 * LeaseFile::tryAcquire until it wins or the deadline passes. Under the lease the stored pair is
 * read afresh, then adopted or exchanged, and the lease is released before the result is handed
 * on.
 */
#include "session/client/token_refresh.h"

#include "core/logger.h"
#include "core/profile.h"
#include "matrix/client.h"
#include "session/client/homeserver_fetch.h"
#include "session/client/hv_names.h"
#include "session/session.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTimer>
#include <QUuid>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <unistd.h>

namespace hv::client {
namespace {

const log::PlainLogger &logger() {
  static const auto l = log::createLogger(QStringLiteral("TokenRefresh"));
  return l;
}

// Exclusive lock of the guard file for the life of the object; `held` false when another
// process is inside its transaction right now.
class GuardLock {
public:
  explicit GuardLock(const QString &path) {
    // O_CLOEXEC keeps the descriptor out of programs this process starts; an inherited copy would
    // keep the lock alive after this one is closed.
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // LOCK_NB fails at once instead of blocking the event loop while another holder works.
    held = m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
  }
  // The guard file itself stays on disk. Deleting it would let one process lock a new file while
  // another still holds the old one.
  ~GuardLock() {
    if (m_fd >= 0) {
      if (held)
        ::flock(m_fd, LOCK_UN);
      ::close(m_fd);
    }
  }
  GuardLock(const GuardLock &) = delete;
  GuardLock &operator=(const GuardLock &) = delete;
  bool held = false;

private:
  int m_fd = -1;
};

} // namespace

LeaseFile::LeaseFile(QString directory, QString lockName)
    : m_leasePath(directory + QLatin1Char('/') + lockName + QStringLiteral(".lease")),
      m_guardPath(directory + QLatin1Char('/') + lockName + QStringLiteral(".guard")) {
  QDir().mkpath(directory);
}

std::optional<std::pair<QString, qint64>> LeaseFile::read() const {
  QFile f(m_leasePath);
  if (!f.open(QIODevice::ReadOnly))
    return std::nullopt;
  const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
  if (!o.value(QLatin1String("owner")).isString() || !o.value(QLatin1String("expiresAt")).isDouble())
    return std::nullopt; // unreadable: counts as no lease
  return std::make_pair(o.value(QLatin1String("owner")).toString(),
                        qint64(o.value(QLatin1String("expiresAt")).toDouble()));
}

bool LeaseFile::write(const QString &owner, qint64 expiresAt) {
  // QSaveFile replaces the file only on commit, so a reader finds either the old record or the
  // whole new one.
  QSaveFile f(m_leasePath);
  if (!f.open(QIODevice::WriteOnly))
    return false;
  f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  // JSON numbers are doubles, which hold millisecond timestamps of this size exactly.
  f.write(QJsonDocument(QJsonObject{{QStringLiteral("owner"), owner}, {QStringLiteral("expiresAt"), double(expiresAt)}})
              .toJson(QJsonDocument::Compact));
  return f.commit();
}

bool LeaseFile::tryAcquire(const QString &owner, qint64 nowMs) {
  GuardLock guard(m_guardPath);
  // A busy guard looks the same to the caller as a lease held by another: try again later.
  if (!guard.held)
    return false;
  const auto current = read();
  // A lease of another owner with expiresAt 60000 blocks at 59999 and is free at 60000. The same
  // owner passes and renews its lease.
  if (current && current->second > nowMs && current->first != owner)
    return false;
  return write(owner, nowMs + LEASE_MS);
}

void LeaseFile::release(const QString &owner) {
  GuardLock guard(m_guardPath);
  if (!guard.held) {
    // Someone is mid-transaction; that is short, so wait for it once.
    QTimer::singleShot(5, [lease = *this, owner]() mutable { lease.release(owner); });
    return;
  }
  // The lease may have expired and passed to someone else in the meantime; removing it unchecked
  // would drop the new holder's lease.
  const auto current = read();
  if (current && current->first == owner)
    QFile::remove(m_leasePath);
}

void withTokenRefreshLock(QObject *context, std::function<void(std::function<void()> release)> action,
                          std::function<void(Error)> timedOut, LockOptions options) {
  // State of one wait for the lease, kept alive between tries by the shared pointer in the pending
  // timer.
  struct Attempt {
    explicit Attempt(LeaseFile l) : lease(std::move(l)) {}
    LeaseFile lease;
    // A new ID for each call, so two refreshes within one process also exclude each other.
    QString owner = QUuid::createUuid().toString(QUuid::WithoutBraces);
    qint64 deadline = 0;
    std::function<qint64()> now;
    std::function<void(std::function<void()>)> action;
    std::function<void(Error)> timedOut;
    QPointer<QObject> context;
    std::function<void(std::shared_ptr<Attempt>)> tryOnce;
  };
  const QString dir = options.directory.isEmpty() ? Profile::directory() : options.directory;
  auto a = std::make_shared<Attempt>(LeaseFile(dir, QString::fromLatin1(names::TOKEN_REFRESH_LOCK)));
  a->now = options.now ? options.now : [] { return QDateTime::currentMSecsSinceEpoch(); };
  a->deadline = a->now() + options.acquireTimeoutMs;
  a->action = std::move(action);
  a->timedOut = std::move(timedOut);
  a->context = context;
  a->tryOnce = [](std::shared_ptr<Attempt> self) {
    // Once the context is destroyed the wait ends silently: neither action nor timedOut runs.
    if (!self->context)
      return;
    if (self->lease.tryAcquire(self->owner, self->now())) {
      // Copies of the release function share this flag, so a second call does nothing.
      auto released = std::make_shared<bool>(false);
      // Copied out because the release function can outlive the Attempt.
      auto lease = self->lease;
      const QString owner = self->owner;
      auto run = std::move(self->action);
      self->tryOnce = nullptr; // break the cycle
      run([lease, owner, released]() mutable {
        if (*released)
          return;
        *released = true;
        lease.release(owner);
      });
      return;
    }
    // Checked after a failed try, so even a timeout of 0 gets one attempt.
    if (self->now() >= self->deadline) {
      auto fail = std::move(self->timedOut);
      self->tryOnce = nullptr;
      fail(Error::make(QStringLiteral("Timed out waiting for token refresh lock"), QStringLiteral("lock_timeout")));
      return;
    }
    // Gives 75 to 149 ms; the random part keeps waiting processes from polling in step.
    const int delay = LEASE_RETRY_BASE_MS + int(QRandomGenerator::global()->bounded(LEASE_RETRY_JITTER_MS));
    QTimer::singleShot(delay, self->context, [self] {
      if (self->tryOnce)
        self->tryOnce(self);
    });
  };
  // The first try runs right here, so action or timedOut may be called before this function
  // returns.
  a->tryOnce(a);
}

matrix::TokenRefreshFunction createTokenRefreshFunction(const QString &baseUrl, QObject *context, LockOptions options) {
  // The returned function may outlive the context, so it holds a guarded pointer and tests it on
  // each call.
  QPointer<QObject> ctx(context);
  return [baseUrl, ctx, options](const QString &libraryToken, std::function<void(Result<matrix::RefreshedTokens>)> done) {
    if (!ctx) {
      done(Error::make(QStringLiteral("The client is gone"), QStringLiteral("gone")));
      return;
    }
    // Lives for one refresh, independent of the client, so the lease is always released.
    auto *op = new QObject();
    withTokenRefreshLock(
        op,
        [baseUrl, libraryToken, done, op](std::function<void()> release) {
          // Every path under the lease must end here, or the lease blocks others until it expires
          // and op is never freed. Releasing comes before done, so a callback that starts another
          // refresh finds the lease free. deleteLater is used because this can run inside a
          // callback of an object that op owns.
          auto finish = [release, done, op](Result<matrix::RefreshedTokens> r) {
            release();
            op->deleteLater();
            done(std::move(r));
          };
          // Read only once the lease is held, since another process may have replaced the pair
          // during the wait.
          session::loadPersistedTokenPairFresh(op, [=](std::optional<session::StoredTokenPair> pair) {
            if (!pair) {
              finish(Error::make(QStringLiteral("Refresh token is no longer available"), QStringLiteral("no_stored_pair")));
              return;
            }
            if (pair->refreshToken != libraryToken) {
              // Another process rotated the pair already: adopt it without spending anything.
              const session::StoredTokenPair stored = *pair;
              session::persistRotatedTokens(stored.accessToken, stored.refreshToken, op, [=](Result<Unit>) {
                finish(matrix::RefreshedTokens{stored.accessToken, stored.refreshToken, std::nullopt});
              });
              return;
            }
            // Owned by op, so it lives until the refresh has finished.
            auto *api = new matrix::MatrixApi(baseUrl, op);
            api->setRequestGate(createHomeserverFetch(baseUrl, api));
            matrix::Client::refreshAccessToken(api, libraryToken, [=](Result<matrix::RefreshedTokens> r) {
              if (!r) {
                finish(r.error());
                return;
              }
              matrix::RefreshedTokens t = r.value();
              if (t.refreshToken.isEmpty())
                t.refreshToken = libraryToken; // not rotated by the server
              // The old token is spent: store the new pair before anyone continues.
              session::persistRotatedTokens(t.accessToken, t.refreshToken, op, [=](Result<Unit> w) {
                // A failed write is only logged: the server has already issued the new tokens, and
                // reporting an error would lose them for this client too.
                if (!w)
                  logger().warn(QStringLiteral("could not store the rotated tokens: ") + w.error().message);
                finish(t);
              });
            });
          });
        },
        [done, op](Error e) {
          // The lease was never obtained on this path, so there is only op to dispose of.
          op->deleteLater();
          done(std::move(e));
        },
        options);
  };
}

} // namespace hv::client
