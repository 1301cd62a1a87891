/*
 * Serves GETs of the homeserver's authenticated media with the access token added, and passes
 * other requests on with their Authorization header removed. createRequest sorts the two by
 * isAuthenticatedMediaRequest and, for the first kind, returns a reply that works through inner
 * requests: read the token, send, follow redirects or retry after a 401, then copy the last inner
 * reply into itself. The body is held back until that last reply has finished, so the caller reads
 * no bytes of hops that were followed or retried. Until a homeserver is set, no request gets a
 * token.
 */
#include "features/media/media_network.h"

#include "session/secure_storage.h"
#include "session/session.h"

#include <QTimer>

namespace hv::media {

namespace {

// A URL without a port gets its scheme's default, so https with no port and https with port 443
// count as one origin.
int effectivePort(const QUrl &u) { return u.port(u.scheme() == QLatin1String("https") ? 443 : 80); }

bool sameOrigin(const QUrl &a, const QUrl &b) {
  return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
         effectivePort(a) == effectivePort(b);
}

// A reply that waits for the token, fetches with it, follows redirects by hand (the bearer
// header goes only to the homeserver's own origin) and retries once after a 401 with a new token.
class AuthenticatedMediaReply : public QNetworkReply {
public:
  AuthenticatedMediaReply(MediaNetworkAccessManager *nam, const QNetworkRequest &request) : QNetworkReply(nam), m_nam(nam) {
    setRequest(request);
    setUrl(request.url());
    setOperation(QNetworkAccessManager::GetOperation);
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    // Started from the event loop so the caller can connect to the signals first, even if the
    // token reader answers at once.
    QTimer::singleShot(0, this, [this] { askToken(1); });
  }
  ~AuthenticatedMediaReply() override {
    if (m_inner)
      m_inner->abort();
  }

  void abort() override {
    if (isFinished())
      return;
    // Set before the inner abort, which emits finished synchronously: onInnerFinished must then
    // only dispose of the inner reply, not deliver it.
    m_aborted = true;
    if (m_inner)
      m_inner->abort();
    setError(OperationCanceledError, QStringLiteral("Operation canceled"));
    finishNow();
  }
  qint64 bytesAvailable() const override { return m_buffer.size() - m_pos + QIODevice::bytesAvailable(); }
  bool isSequential() const override { return true; }

protected:
  qint64 readData(char *data, qint64 maxSize) override {
    const qint64 n = qMin<qint64>(maxSize, m_buffer.size() - m_pos);
    // 0 means nothing yet and -1 the end of the data, which can be told only once the reply has
    // finished.
    if (n <= 0)
      return isFinished() ? -1 : 0;
    memcpy(data, m_buffer.constData() + m_pos, size_t(n));
    m_pos += n;
    return n;
  }

private:
  // Attempts count from 1: with 4 of them 400 ms apart, an empty token is read again after
  // attempts 1, 2 and 3; if the fourth is empty too, the request leaves without a token.
  void askToken(int attempt) {
    if (m_aborted)
      return;
    const auto &reader = m_nam->tokenReader();
    if (!reader) {
      fetch(request().url(), QString());
      return;
    }
    reader(false, this, [this, attempt](QString token) {
      if (m_aborted)
        return;
      // Right after sign-in the first loads can race the write of the token.
      if (token.isEmpty() && attempt < MEDIA_TOKEN_ATTEMPTS) {
        QTimer::singleShot(MEDIA_TOKEN_RETRY_MS, this, [this, attempt] { askToken(attempt + 1); });
        return;
      }
      fetch(request().url(), token);
    });
  }

  void fetch(const QUrl &url, const QString &token) {
    m_usedToken = token;
    QNetworkRequest req(url);
    // Qt must not follow redirects itself: each hop has to come back to onInnerFinished so that
    // fetch can decide anew whether its URL gets the token.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    req.setTransferTimeout(request().transferTimeout());
    if (!token.isEmpty() && isAuthenticatedMediaRequest("GET", url, m_nam->homeserver()))
      req.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    // sendPlain skips createRequest, which would wrap this URL in another reply of this class,
    // without end.
    m_inner = m_nam->sendPlain(req);
    connect(m_inner, &QNetworkReply::downloadProgress, this, &QNetworkReply::downloadProgress);
    connect(m_inner, &QNetworkReply::finished, this, [this, inner = m_inner.data()] { onInnerFinished(inner); });
  }

  void onInnerFinished(QNetworkReply *inner) {
    if (m_aborted) {
      inner->deleteLater();
      return;
    }
    const int status = inner->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // After a network failure there is no status, so it reads as 0 and ends in deliver. So does a
    // redirect past the fifth or one refused below; the caller then sees the 3xx itself.
    if (status >= 300 && status < 400 && inner->hasRawHeader("Location") && m_redirects < MEDIA_MAX_REDIRECTS) {
      const QUrl next = inner->url().resolved(QUrl::fromEncoded(inner->rawHeader("Location")));
      if (next.scheme() == QLatin1String("https") || next.scheme() == QLatin1String("http")) {
        // No downgrade from https to http.
        if (!(inner->url().scheme() == QLatin1String("https") && next.scheme() == QLatin1String("http"))) {
          ++m_redirects;
          inner->deleteLater();
          fetch(next, m_usedToken);
          return;
        }
      }
    }
    if (status == 401 && !m_retried && m_nam->tokenReader()) {
      // Set before the token is read, so a second 401 is final. The inner reply stays alive
      // meanwhile: if storage holds no different token, its 401 is what gets delivered.
      m_retried = true;
      const QUrl url = inner->url();
      m_nam->tokenReader()(true, this, [this, url, inner](QString token) {
        if (m_aborted) {
          inner->deleteLater();
        } else if (!token.isEmpty() && token != m_usedToken) {
          inner->deleteLater();
          fetch(url, token);
        } else {
          deliver(inner);
        }
      });
      return;
    }
    deliver(inner);
  }

  void deliver(QNetworkReply *inner) {
    const QVariant status = inner->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
      setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, inner->attribute(QNetworkRequest::HttpReasonPhraseAttribute));
    for (const auto &[name, value] : inner->rawHeaderPairs())
      setRawHeader(name, value);
    // Only records the error; finishNow emits the signal for it once the body is in place.
    if (inner->error() != NoError)
      setError(inner->error(), inner->errorString());
    m_buffer = inner->readAll();
    setUrl(inner->url());
    inner->deleteLater();
    finishNow();
  }

  void finishNow() {
    // Marked finished first, so slots that read to the end get -1. A slot may delete this reply,
    // hence the check of self before members are touched again.
    setFinished(true);
    QPointer<AuthenticatedMediaReply> self(this);
    emit metaDataChanged();
    if (!self)
      return;
    if (error() != NoError)
      emit errorOccurred(error());
    if (!self)
      return;
    emit downloadProgress(m_buffer.size(), m_buffer.size());
    if (!self)
      return;
    if (!m_buffer.isEmpty())
      emit readyRead();
    if (!self)
      return;
    emit finished();
  }

  MediaNetworkAccessManager *m_nam;
  QPointer<QNetworkReply> m_inner;
  QByteArray m_buffer;
  qint64 m_pos = 0;
  QString m_usedToken;
  bool m_retried = false;
  bool m_aborted = false;
  int m_redirects = 0;
};

} // namespace

MediaTokenReader secureStorageTokenReader() {
  return [](bool fresh, QObject *context, std::function<void(QString)> done) {
    // A missing item reaches the caller as an empty token, the case askToken waits on.
    auto answer = [done = std::move(done)](std::optional<QString> v) { done(v.value_or(QString())); };
    const QString name = QString::fromLatin1(session::SECURE_STORAGE_KEYS::ACCESS_TOKEN);
    if (fresh)
      secure::getSecureItemFresh(name, context, std::move(answer));
    else
      secure::getSecureItem(name, context, std::move(answer));
  };
}

bool isAuthenticatedMediaRequest(const QByteArray &method, const QUrl &url, const QUrl &homeserver) {
  if (method != "GET" || !homeserver.isValid() || homeserver.host().isEmpty() || !url.isValid())
    return false;
  if (!sameOrigin(url, homeserver) || !url.userInfo().isEmpty())
    return false;
  QString base = homeserver.path();
  // A homeserver path of /matrix/ becomes /matrix, so joining it with the prefixes gives no double
  // slash.
  while (base.endsWith(QLatin1Char('/')))
    base.chop(1);
  // Compare the path as the server will see it: dot segments resolved, encoded form.
  const QString path = url.adjusted(QUrl::NormalizePathSegments).path(QUrl::FullyEncoded);
  if (path.contains(QLatin1String("/../")) || path.contains(QLatin1String("%2e"), Qt::CaseInsensitive))
    return false;
  return path.startsWith(base + QLatin1String("/_matrix/client/v1/media/download/")) ||
         path.startsWith(base + QLatin1String("/_matrix/client/v1/media/thumbnail/"));
}

MediaNetworkAccessManager::MediaNetworkAccessManager(QObject *parent) : QNetworkAccessManager(parent) {}

MediaNetworkAccessManager &MediaNetworkAccessManager::instance() {
  static auto *nam = [] {
    auto *n = new MediaNetworkAccessManager();
    n->setTokenReader(secureStorageTokenReader());
    return n;
  }();
  return *nam;
}

QNetworkReply *MediaNetworkAccessManager::sendPlain(const QNetworkRequest &request) {
  return QNetworkAccessManager::createRequest(GetOperation, request, nullptr);
}

QNetworkReply *MediaNetworkAccessManager::createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData) {
  if (op == GetOperation && isAuthenticatedMediaRequest("GET", request.url(), homeserver()))
    return new AuthenticatedMediaReply(this, request);
  // Everything else leaves as the caller built it; a bearer header set elsewhere is removed so
  // this manager can never be the road a token takes to another host.
  QNetworkRequest plain(request);
  // A null value makes Qt drop the header altogether.
  if (plain.hasRawHeader("Authorization"))
    plain.setRawHeader("Authorization", QByteArray());
  return QNetworkAccessManager::createRequest(op, plain, outgoingData);
}

} // namespace hv::media
