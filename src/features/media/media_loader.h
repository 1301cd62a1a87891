// Media of one message for display: which URL a tile shows, and for encrypted attachments the
// download, hash check and decryption. Decrypted bytes live only in memory (MediaMemoryStore)
// for as long as the loader that produced them; views reach them as image://hvmedia/<id>.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <optional>

class QNetworkReply;

namespace hv::matrix {
class Client;
} // namespace hv::matrix

namespace hv::media {

struct MessageMedia {
  bool isImage = false;
  bool isVideo = false;
  bool isAudio = false;
  bool isMedia = false;
  bool isVoiceMessage = false;
  bool encrypted = false;
  // HTTP URLs of unencrypted media (empty for encrypted ones until decrypted).
  QString mediaUrl;
  QString thumbnailUrl;
  QString mimeType;
};

// The URLs of a message's media; `authenticatedMedia` when the homeserver serves it.
MessageMedia deriveMessageMedia(const QJsonObject &content, const QString &baseUrl, bool authenticatedMedia);

// Tile size from info.w/info.h (300 × 200 when missing): width ≤ 300, height ≤ 400.
struct TileSize {
  double width = 0;
  double height = 0;
};
TileSize mediaTileSize(const QJsonObject &info);

// The type the plaintext is served as when info.mimetype is missing.
QString fallbackMime(const QString &msgtype);

class MediaMemoryStore {
public:
  static MediaMemoryStore &instance();
  QString add(QByteArray bytes, QString mime);
  void remove(const QString &id);
  std::optional<QPair<QByteArray, QString>> get(const QString &id) const;
  int size() const { return int(m_items.size()); }

private:
  QHash<QString, QPair<QByteArray, QString>> m_items;
  quint64 m_next = 0;
};

// Bounds of one download whatever the server sends: at most the media configuration's
// m.upload.size (MEDIA_MAX_BYTES while it is unknown), thumbnails at most
// MEDIA_THUMBNAIL_MAX_BYTES, and at least MEDIA_MIN_WINDOW_BYTES in every MEDIA_WINDOW_MS (a
// stream that trickles on forever is cut).
inline constexpr qint64 MEDIA_MAX_BYTES = 100LL * 1024 * 1024;
inline constexpr qint64 MEDIA_THUMBNAIL_MAX_BYTES = 8LL * 1024 * 1024;
inline constexpr int MEDIA_WINDOW_MS = 30000;
inline constexpr qint64 MEDIA_MIN_WINDOW_BYTES = 16 * 1024;

class MediaLoader : public QObject {
  Q_OBJECT
  Q_MOC_INCLUDE("matrix/client.h")
  Q_PROPERTY(QVariantMap content READ content WRITE setContent NOTIFY contentChanged)
  // Setting the client takes the base URL and the authenticated-media flag of its account.
  Q_PROPERTY(hv::matrix::Client *client READ client WRITE setClient NOTIFY contentChanged)
  Q_PROPERTY(QString baseUrl READ baseUrl WRITE setBaseUrl NOTIFY contentChanged)
  Q_PROPERTY(bool authenticatedMedia READ authenticatedMedia WRITE setAuthenticatedMedia NOTIFY contentChanged)
  // The full media instead of the tile's thumbnail (viewer, players).
  Q_PROPERTY(bool full READ full WRITE setFull NOTIFY contentChanged)
  // "none", "loading", "ready", "unavailable"
  Q_PROPERTY(QString status READ status NOTIFY stateChanged)
  // Why the media is "unavailable", for the placeholder ("" for the general text).
  Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
  Q_PROPERTY(QString kind READ kind NOTIFY stateChanged) // image, video, audio, file
  Q_PROPERTY(bool isVoiceMessage READ isVoiceMessage NOTIFY stateChanged)
  Q_PROPERTY(QUrl mediaUrl READ mediaUrl NOTIFY stateChanged)
  Q_PROPERTY(QUrl thumbnailUrl READ thumbnailUrl NOTIFY stateChanged)
  Q_PROPERTY(QString memoryId READ memoryId NOTIFY stateChanged)
  Q_PROPERTY(double tileWidth READ tileWidth NOTIFY stateChanged)
  Q_PROPERTY(double tileHeight READ tileHeight NOTIFY stateChanged)
public:
  explicit MediaLoader(QObject *parent = nullptr);
  ~MediaLoader() override;

  QVariantMap content() const { return m_content.toVariantMap(); }
  void setContent(const QVariantMap &content);
  void setContentJson(const QJsonObject &content);
  matrix::Client *client() const;
  void setClient(matrix::Client *client);
  QString baseUrl() const { return m_baseUrl; }
  void setBaseUrl(const QString &url);
  bool authenticatedMedia() const { return m_auth; }
  void setAuthenticatedMedia(bool on);
  bool full() const { return m_full; }
  void setFull(bool on);

  QString status() const { return m_status; }
  QString errorText() const { return m_errorText; }
  QString kind() const { return m_kind; }
  bool isVoiceMessage() const { return m_media.isVoiceMessage; }
  QUrl mediaUrl() const { return m_mediaUrl; }
  QUrl thumbnailUrl() const { return m_thumbUrl; }
  QString memoryId() const { return m_memoryId; }
  double tileWidth() const { return m_tile.width; }
  double tileHeight() const { return m_tile.height; }
  // The plaintext bytes once ready (for saving and playback).
  QByteArray bytes() const;

  // Saves the media where the user chose (never anywhere else); false on failure.
  Q_INVOKABLE bool saveTo(const QUrl &localFile) const;

signals:
  void contentChanged();
  void stateChanged();

private:
  void reload();
  void release();
  void setStatus(const QString &s, const QString &errorText = QString());
  qint64 byteCap(bool thumbnail) const;
  void fetch(const QString &url, bool decrypt, const QString &cacheKey);
  bool onBytes(const QByteArray &bytes, bool decrypt);

  QJsonObject m_content;
  QPointer<matrix::Client> m_client;
  QString m_baseUrl;
  bool m_auth = false;
  bool m_full = false;
  QString m_status = QStringLiteral("none");
  QString m_errorText;
  QString m_kind;
  MessageMedia m_media;
  QUrl m_mediaUrl;
  QUrl m_thumbUrl;
  QString m_memoryId;
  TileSize m_tile;
  QPointer<QNetworkReply> m_reply;
  quint64 m_generation = 0;
};

} // namespace hv::media
