// Developers: a client with no network, filled from a /sync answer saved from a real homeserver
// (`{"userId", "roomId", "sync"}`), so the conversation can be looked at without signing in.
#pragma once

#include <QObject>
#include <memory>

namespace hv::matrix {
class Client;
}

namespace hv::timeline {

class TimelinePreviewSource : public QObject {
  Q_OBJECT
  Q_MOC_INCLUDE("matrix/client.h")
  Q_PROPERTY(QString file READ file WRITE setFile NOTIFY loaded)
  Q_PROPERTY(hv::matrix::Client *client READ client NOTIFY loaded)
  Q_PROPERTY(QString roomId READ roomId NOTIFY loaded)
  Q_PROPERTY(QString roomName READ roomName NOTIFY loaded)
  Q_PROPERTY(QString error READ error NOTIFY loaded)
public:
  explicit TimelinePreviewSource(QObject *parent = nullptr);
  ~TimelinePreviewSource() override;
  QString file() const { return m_file; }
  void setFile(const QString &path);
  matrix::Client *client() const;
  QString roomId() const { return m_roomId; }
  QString roomName() const;
  QString error() const { return m_error; }
signals:
  void loaded();

private:
  QString m_file;
  QString m_roomId;
  QString m_error;
  std::unique_ptr<matrix::Client> m_client;
};

} // namespace hv::timeline
