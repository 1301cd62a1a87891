/*
 * Ties the signed-in client to the media layer: its base URL becomes the homeserver of the shared
 * network manager, and two server answers fill in the rest later.
 */
#include "features/media/media_service.h"

#include "features/media/media_network.h"
#include "features/media/media_url.h"
#include "matrix/client.h"

namespace hv::media {

MediaService &MediaService::instance() {
  static auto *s = new MediaService();
  return *s;
}

void MediaService::bindClient(matrix::Client *client) {
  if (!client || client == m_client)
    return;
  m_client = client;
  m_baseUrl = client->api()->baseUrl();
  MediaNetworkAccessManager::instance().setHomeserver(QUrl(m_baseUrl));
  emit changed();
  QPointer<matrix::Client> c(client);
  client->getVersions([this, c](Result<QJsonObject> r) {
    // A late answer for a client since replaced or destroyed is dropped.
    if (!c || c != m_client || !r)
      return;
    m_authenticated = supportsAuthenticatedMedia(r.value());
    emit changed();
  });
  client->getMediaConfig([this, c](Result<QJsonObject> r) {
    if (!c || c != m_client || !r)
      return;
    // 0 when the response lacks the key.
    m_maxUpload = qint64(r.value().value(QLatin1String("m.upload.size")).toDouble());
    emit changed();
  });
}

} // namespace hv::media
