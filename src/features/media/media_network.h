// The media interceptor. Authenticated media downloads and thumbnails of the signed-in
// homeserver get the access token as a bearer header; nothing else ever does. The token is read
// from secure storage for every request (so a token rotated by refresh is used at once) and is
// never kept here; a 401 is retried once when storage then holds a different token.
#pragma once

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QUrl>
#include <functional>

namespace hv::media {

// Reads the current access token: `fresh` bypasses any cache. Answers "" when there is none.
using MediaTokenReader = std::function<void(bool fresh, QObject *context, std::function<void(QString)> done)>;

// The reader over secure storage (the session's access-token item).
MediaTokenReader secureStorageTokenReader();

inline constexpr int MEDIA_TOKEN_ATTEMPTS = 4;
inline constexpr int MEDIA_TOKEN_RETRY_MS = 400;
inline constexpr int MEDIA_MAX_REDIRECTS = 5;

// True only for a GET of <homeserver>/_matrix/client/v1/media/{download,thumbnail}/... on the
// homeserver's own scheme, host and port.
bool isAuthenticatedMediaRequest(const QByteArray &method, const QUrl &url, const QUrl &homeserver);

class MediaNetworkAccessManager : public QNetworkAccessManager {
  Q_OBJECT
public:
  explicit MediaNetworkAccessManager(QObject *parent = nullptr);

  // The whole process shares one, bound to the signed-in account by the session layer.
  static MediaNetworkAccessManager &instance();

  void setHomeserver(const QUrl &baseUrl) { m_homeserver = baseUrl; }
  // Follow another manager's homeserver (engines' managers follow the shared one).
  void setHomeserverSource(std::function<QUrl()> source) { m_homeserverSource = std::move(source); }
  QUrl homeserver() const { return m_homeserverSource ? m_homeserverSource() : m_homeserver; }
  void setTokenReader(MediaTokenReader reader) { m_reader = std::move(reader); }
  const MediaTokenReader &tokenReader() const { return m_reader; }

  // For the authenticated reply: the plain request, past this interceptor.
  QNetworkReply *sendPlain(const QNetworkRequest &request);

protected:
  QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData) override;

private:
  QUrl m_homeserver;
  std::function<QUrl()> m_homeserverSource;
  MediaTokenReader m_reader;
};

} // namespace hv::media
