// The signed-in account's media facts for every screen: the homeserver the interceptor guards,
// whether it serves authenticated media (from its versions) and its upload limit (media config).
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

namespace hv::matrix {
class Client;
}

namespace hv::media {

class MediaService : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString baseUrl READ baseUrl NOTIFY changed)
  Q_PROPERTY(bool authenticatedMedia READ authenticatedMedia NOTIFY changed)
  Q_PROPERTY(double maxUploadSize READ maxUploadSizeValue NOTIFY changed)
public:
  static MediaService &instance();

  // Idempotent; the first call for a client loads versions and the media configuration once.
  void bindClient(matrix::Client *client);
  QString baseUrl() const { return m_baseUrl; }
  // True until the versions say otherwise (current homeservers all serve it).
  bool authenticatedMedia() const { return m_authenticated; }
  qint64 maxUploadSize() const { return m_maxUpload; }
  double maxUploadSizeValue() const { return double(m_maxUpload); }

signals:
  void changed();

private:
  QPointer<matrix::Client> m_client;
  QString m_baseUrl;
  bool m_authenticated = true;
  qint64 m_maxUpload = 0;
};

} // namespace hv::media
