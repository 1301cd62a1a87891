#include "features/media/media_loader.h"

#include "core/logger.h"
#include "features/media/encrypted_file.h"
#include "features/media/media_cache.h"
#include "features/media/media_network.h"
#include "features/media/media_service.h"
#include "matrix/client.h"
#include "features/media/media_url.h"
#include "features/media/upload.h"
#include "core/i18n.h"

#include <QFile>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTimer>
#include <memory>

namespace hv::media {

namespace {
auto &log() {
  static auto l = hv::log::createLogger(QStringLiteral("Media"));
  return l;
}
// The cache prefix "thumb320:" in reload and fetch spells out this number. Change them together,
// or thumbnails cached at the old size are served for the new one.
constexpr int BUBBLE_THUMBNAIL_SIZE = 320;
constexpr int MEDIA_FETCH_TIMEOUT_MS = 15000;
} // namespace

// Used when the sender gave no MIME type; the msgtype is then the only hint.
QString fallbackMime(const QString &msgtype) {
  if (msgtype == QLatin1String("m.image"))
    return QStringLiteral("image/jpeg");
  if (msgtype == QLatin1String("m.video"))
    return QStringLiteral("video/mp4");
  if (msgtype == QLatin1String("m.audio"))
    return QStringLiteral("audio/webm");
  return QStringLiteral("application/octet-stream");
}

// For encrypted media both URLs stay empty, and the caller has to take the address from the file
// object. An address that cannot be converted also ends up as an empty string.
MessageMedia deriveMessageMedia(const QJsonObject &content, const QString &baseUrl, bool authenticatedMedia) {
  MessageMedia m;
  const QString msgtype = content.value(QLatin1String("msgtype")).toString();
  const QJsonObject info = content.value(QLatin1String("info")).toObject();
  m.isImage = msgtype == QLatin1String("m.image");
  m.isVideo = msgtype == QLatin1String("m.video");
  m.isAudio = msgtype == QLatin1String("m.audio");
  m.isMedia = m.isImage || m.isVideo;
  m.isVoiceMessage = m.isAudio && content.contains(QLatin1String("org.matrix.msc3245.voice"));
  m.mimeType = info.value(QLatin1String("mimetype")).toString();
  if (m.mimeType.isEmpty())
    m.mimeType = fallbackMime(msgtype);
  // Content that has both file and url counts as unencrypted and is loaded from url.
  m.encrypted = content.value(QLatin1String("file")).isObject() && !content.contains(QLatin1String("url"));
  if (m.encrypted)
    return m;
  const QString url = content.value(QLatin1String("url")).toString();
  m.mediaUrl = mxcUrlToHttp(baseUrl, url, authenticatedMedia).value_or(QString());
  // A thumbnail named by the sender comes first. Without one, an image asks the server for a
  // scaled version, while a video gets none.
  if (m.isImage || m.isVideo) {
    const QString thumb = info.value(QLatin1String("thumbnail_url")).toString();
    if (!thumb.isEmpty())
      m.thumbnailUrl = mxcUrlToHttp(baseUrl, thumb, authenticatedMedia).value_or(QString());
    else if (m.isImage)
      m.thumbnailUrl = mxcUrlToHttp(baseUrl, url, authenticatedMedia,
                                    ThumbnailRequest{BUBBLE_THUMBNAIL_SIZE, BUBBLE_THUMBNAIL_SIZE, QStringLiteral("scale")})
                           .value_or(QString());
  }
  return m;
}

// Fits the picture into 300 by 400 without enlarging it. 1200x900 becomes 300x225; 600x2400 first
// becomes 300x1200, is too tall, and ends as 100x400.
TileSize mediaTileSize(const QJsonObject &info) {
  double w = info.value(QLatin1String("w")).toDouble();
  double h = info.value(QLatin1String("h")).toDouble();
  // Missing or non-numeric values read as 0, so one unusable side replaces both with the 300x200
  // default.
  if (!(w > 0) || !(h > 0)) {
    w = 300;
    h = 200;
  }
  TileSize t;
  t.width = std::min(w, 300.0);
  t.height = t.width * h / w;
  if (t.height > 400) {
    t.height = 400;
    t.width = 400 * w / h;
  }
  return t;
}

MediaMemoryStore &MediaMemoryStore::instance() {
  static MediaMemoryStore store;
  return store;
}

QString MediaMemoryStore::add(QByteArray bytes, QString mime) {
  // Ids come from a counter raised for every entry and not from the content, so an address with a
  // removed id does not start showing other bytes.
  const QString id = QString::number(++m_next);
  m_items.insert(id, {std::move(bytes), std::move(mime)});
  return id;
}

void MediaMemoryStore::remove(const QString &id) { m_items.remove(id); }

std::optional<QPair<QByteArray, QString>> MediaMemoryStore::get(const QString &id) const {
  auto it = m_items.constFind(id);
  if (it == m_items.constEnd())
    return std::nullopt;
  return *it;
}

MediaLoader::MediaLoader(QObject *parent) : QObject(parent) {}

MediaLoader::~MediaLoader() {
  if (m_reply)
    m_reply->abort();
  // The store is a singleton that outlives this loader, so an entry left behind would keep its
  // bytes in memory.
  release();
}

void MediaLoader::setContent(const QVariantMap &content) { setContentJson(QJsonObject::fromVariantMap(content)); }

void MediaLoader::setContentJson(const QJsonObject &content) {
  // Setting equal content again does not restart the download or drop what is loaded.
  if (content == m_content)
    return;
  m_content = content;
  emit contentChanged();
  reload();
}

matrix::Client *MediaLoader::client() const { return m_client; }

void MediaLoader::setClient(matrix::Client *c) {
  if (c == m_client)
    return;
  m_client = c;
  // The members are set directly and not through their setters, so a new client causes one reload
  // instead of several. A null client leaves the previous base URL and flag in place.
  if (c) {
    auto &service = MediaService::instance();
    service.bindClient(c);
    m_auth = service.authenticatedMedia();
    m_baseUrl = c->api()->baseUrl();
  }
  emit contentChanged();
  reload();
}

void MediaLoader::setBaseUrl(const QString &url) {
  if (url == m_baseUrl)
    return;
  m_baseUrl = url;
  emit contentChanged();
  reload();
}

void MediaLoader::setAuthenticatedMedia(bool on) {
  if (on == m_auth)
    return;
  m_auth = on;
  emit contentChanged();
  reload();
}

void MediaLoader::setFull(bool on) {
  if (on == m_full)
    return;
  m_full = on;
  emit contentChanged();
  reload();
}

void MediaLoader::release() {
  if (!m_memoryId.isEmpty())
    MediaMemoryStore::instance().remove(m_memoryId);
  m_memoryId.clear();
}

// Gives an empty array when nothing is loaded, because the id is then empty and not in the store.
QByteArray MediaLoader::bytes() const {
  const auto item = MediaMemoryStore::instance().get(m_memoryId);
  return item ? item->first : QByteArray();
}

void MediaLoader::setStatus(const QString &s, const QString &errorText) {
  m_status = s;
  m_errorText = errorText;
  emit stateChanged();
}

// Falls back to the fixed maximum while the server's limit is unknown, that is, zero or less.
qint64 MediaLoader::byteCap(bool thumbnail) const {
  if (thumbnail)
    return MEDIA_THUMBNAIL_MAX_BYTES;
  const qint64 configured = MediaService::instance().maxUploadSize();
  return configured > 0 ? configured : MEDIA_MAX_BYTES;
}

void MediaLoader::reload() {
  // Raised before the abort, because abort makes the old reply emit finished at once; its handler
  // then sees a different generation and leaves the new state alone.
  ++m_generation;
  if (m_reply)
    m_reply->abort();
  release();
  m_mediaUrl.clear();
  m_thumbUrl.clear();
  const QString msgtype = m_content.value(QLatin1String("msgtype")).toString();
  m_kind = msgtype == QLatin1String("m.image")   ? QStringLiteral("image")
           : msgtype == QLatin1String("m.video") ? QStringLiteral("video")
           : msgtype == QLatin1String("m.audio") ? QStringLiteral("audio")
                                                 : QStringLiteral("file");
  m_tile = mediaTileSize(m_content.value(QLatin1String("info")).toObject());
  if (m_content.isEmpty() || m_baseUrl.isEmpty()) {
    setStatus(QStringLiteral("none"));
    return;
  }
  m_media = deriveMessageMedia(m_content, m_baseUrl, m_auth);
  if (m_media.encrypted) {
    // Encrypted attachments always come over the authenticated download, whatever the tile.
    const QJsonObject file = m_content.value(QLatin1String("file")).toObject();
    const QString mxc = file.value(QLatin1String("url")).toString();
    const auto url = mxcUrlToHttp(m_baseUrl, mxc, true);
    if (!url) {
      log().error(QStringLiteral("Attachment download/decrypt failed"));
      setStatus(QStringLiteral("unavailable"));
      return;
    }
    // The prefix marks the entry as ciphertext, so it cannot be mistaken for a plain download of
    // the same URI.
    fetch(*url, true, QStringLiteral("enc:") + mxc);
    return;
  }
  // Only an image outside full mode uses a thumbnail; video, audio and other files load their main
  // URL.
  const bool wantThumb = !m_full && m_kind == QLatin1String("image") && !m_media.thumbnailUrl.isEmpty();
  const QString url = wantThumb ? m_media.thumbnailUrl : m_media.mediaUrl;
  if (url.isEmpty()) {
    setStatus(QStringLiteral("unavailable"));
    return;
  }
  // Keyed by content URI and variant, not by the URL (which names the endpoint and host).
  const QString key = (wantThumb ? QStringLiteral("thumb320:") : QStringLiteral("full:")) +
                      m_content.value(QLatin1String("url")).toString();
  fetch(url, false, key);
}

void MediaLoader::fetch(const QString &url, bool decrypt, const QString &cacheKey) {
  setStatus(QStringLiteral("loading"));
  // A hit is handled before this call returns, so the status can pass from "loading" to its final
  // value within a single reload.
  if (auto cached = MediaCache::instance().get(cacheKey)) {
    if (!onBytes(*cached, decrypt))
      log().warn(QStringLiteral("A cached attachment did not check out"));
    return;
  }
  QNetworkRequest req{QUrl(url)};
  // Ends a transfer in which nothing at all moves for 15 seconds; the window timer below catches
  // one that merely trickles.
  req.setTransferTimeout(MEDIA_FETCH_TIMEOUT_MS);
  m_reply = MediaNetworkAccessManager::instance().get(req);
  const quint64 gen = m_generation;
  // What a server sends is bounded: in size (a declared or a received length over the cap ends
  // the download before it is held in memory) and in time (too little in a window ends it).
  const qint64 cap = byteCap(cacheKey.startsWith(QLatin1String("thumb320:")));
  // Shared by the handlers below. Text in it means the loader ended the download itself and says
  // why; the first reason is kept.
  auto cut = std::make_shared<QString>();
  auto windowStart = std::make_shared<qint64>(0);
  auto received = std::make_shared<qint64>(0);
  QNetworkReply *reply = m_reply.data();
  connect(reply, &QNetworkReply::downloadProgress, this, [reply, cap, cut, received](qint64 got, qint64 total) {
    *received = got;
    // Without a declared length total is -1, so only the bytes received so far can exceed the cap.
    if (cut->isEmpty() && (got > cap || total > cap)) {
      *cut = i18n::t(QStringLiteral("message.media_too_large"), {{QStringLiteral("maxSize"), formatFileSize(cap)}});
      reply->abort();
    }
  });
  // Owned by the reply, so it goes away with it.
  auto *window = new QTimer(reply);
  window->setInterval(MEDIA_WINDOW_MS);
  connect(window, &QTimer::timeout, reply, [reply, cut, received, windowStart] {
    // Compares progress since the last tick and not the total: 5000 bytes then and 5200 now count
    // as 200.
    if (*received - *windowStart < MEDIA_MIN_WINDOW_BYTES && cut->isEmpty()) {
      *cut = i18n::t(QStringLiteral("message.media_stalled"));
      reply->abort();
    }
    *windowStart = *received;
  });
  window->start();
  connect(reply, &QNetworkReply::finished, this, [this, reply, gen, decrypt, cacheKey, cut] {
    // Comes before the generation check so that outdated replies are freed too; deletion is
    // deferred because the reply is still emitting its signal.
    reply->deleteLater();
    if (gen != m_generation)
      return;
    // Has to precede the network error check, since an abort also leaves an error on the reply and
    // the specific reason would be lost.
    if (!cut->isEmpty()) {
      log().error(QStringLiteral("Attachment download cut: ") + *cut);
      setStatus(QStringLiteral("unavailable"), *cut);
      return;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
      // Some pictures have no thumbnail on the server (e.g. animations it does not resize):
      // the tile shows the picture itself then.
      if (cacheKey.startsWith(QLatin1String("thumb320:")) && !m_media.mediaUrl.isEmpty() && status != 401 && status != 403) {
        // Happens at most once per load, as the new key starts with "full:". It also brings the
        // larger size cap. 401 and 403 are left out: they refuse access and say nothing about a
        // missing thumbnail.
        fetch(m_media.mediaUrl, false, QStringLiteral("full:") + m_content.value(QLatin1String("url")).toString());
        return;
      }
      log().error(QStringLiteral("Attachment download/decrypt failed: HTTP %1").arg(status));
      setStatus(QStringLiteral("unavailable"));
      return;
    }
    const QByteArray body = reply->readAll();
    // Stores body as received, so for an encrypted attachment the ciphertext goes to disk and not
    // the decrypted bytes.
    if (onBytes(body, decrypt))
      MediaCache::instance().put(cacheKey, body); // only what checked out
  });
}

// Returns false only when decryption fails, having already set the status; fetch uses the result
// to decide what may be cached.
bool MediaLoader::onBytes(const QByteArray &bytes, bool decrypt) {
  QByteArray plain = bytes;
  if (decrypt) {
    auto r = decryptAttachment(bytes, m_content.value(QLatin1String("file")).toObject());
    if (!r) {
      log().error(QStringLiteral("Attachment download/decrypt failed: ") + r.error().message);
      setStatus(QStringLiteral("unavailable"));
      return false;
    }
    plain = r.value();
  }
  // Frees the previous entry before its id is overwritten, after which nothing could remove it.
  release();
  m_memoryId = MediaMemoryStore::instance().add(plain, m_media.mimeType);
  const QUrl local(QStringLiteral("image://hvmedia/") + m_memoryId);
  m_mediaUrl = local;
  m_thumbUrl = local;
  setStatus(QStringLiteral("ready"));
  return true;
}

// Writes the bytes held in memory, already decrypted where that applies. The target is replaced
// only when commit succeeds, so a failed save keeps an existing file.
bool MediaLoader::saveTo(const QUrl &localFile) const {
  if (m_status != QLatin1String("ready") || !localFile.isLocalFile())
    return false;
  QSaveFile f(localFile.toLocalFile());
  if (!f.open(QIODevice::WriteOnly))
    return false;
  f.write(bytes());
  return f.commit();
}

} // namespace hv::media
