// The messages a public-group preview shows: for a joined room the newest text messages of its
// live timeline; for a world-readable room a peek at its history without joining (the server
// lets anyone read such a room); otherwise none. Results of a preview that was closed or
// replaced are dropped.
#pragma once

#include <QAbstractListModel>
#include <QJsonObject>
#include <QPointer>
#include <QVector>

namespace hv::matrix {
class Client;
class Room;
} // namespace hv::matrix

namespace hv::im {

inline constexpr int PUBLIC_PREVIEW_MESSAGE_LIMIT = 50;

struct PreviewMessage {
  QString eventId;
  QString senderId;
  QString senderName; // member name, else local part, else "User"
  qint64 ts = 0;
  QString body; // else "[Message]"
};

// Newest `limit` "m.room.message" events of `events` (oldest first), named by `names`
// (user ID → display name).
QVector<PreviewMessage> previewMessages(const QList<QJsonObject> &events, const QHash<QString, QString> &names,
                                        int limit = PUBLIC_PREVIEW_MESSAGE_LIMIT);
// The catalogue key for a failed peek: refused rooms ("M_FORBIDDEN", "M_GUEST_ACCESS_FORBIDDEN")
// and anything else.
QString peekErrorKey(const QString &errcode);

class PublicGroupMessages : public QAbstractListModel {
  Q_OBJECT
  Q_MOC_INCLUDE("matrix/client.h")
  Q_PROPERTY(hv::matrix::Client *client READ client WRITE setClient NOTIFY clientChanged)
  // The previewed room ("" while no preview is open: any running peek is dropped).
  Q_PROPERTY(QString roomId READ roomId WRITE setRoomId NOTIFY roomChanged)
  Q_PROPERTY(bool worldReadable READ worldReadable WRITE setWorldReadable NOTIFY roomChanged)
  // "idle", "loading", "ready", "unavailable" (not joined, not world-readable), "error"
  Q_PROPERTY(QString status READ status NOTIFY statusChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY statusChanged)
  Q_PROPERTY(int count READ count NOTIFY statusChanged)

public:
  enum Role { EventIdRole = Qt::UserRole + 1, SenderRole, SenderNameRole, TimestampRole, BodyRole };
  explicit PublicGroupMessages(QObject *parent = nullptr);

  matrix::Client *client() const;
  void setClient(matrix::Client *client);
  QString roomId() const { return m_roomId; }
  void setRoomId(const QString &roomId);
  bool worldReadable() const { return m_worldReadable; }
  void setWorldReadable(bool on);
  QString status() const { return m_status; }
  QString errorText() const;
  int count() const { return int(m_rows.size()); }

  int rowCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  Q_INVOKABLE QVariantMap get(int row) const;

signals:
  void clientChanged();
  void roomChanged();
  void statusChanged();

private:
  void reload();
  void fromJoinedRoom(const matrix::Room &room);
  void peek();
  void setRows(QVector<PreviewMessage> rows, const QString &status);

  QPointer<matrix::Client> m_client;
  QList<QMetaObject::Connection> m_connections;
  QString m_roomId;
  bool m_worldReadable = false;
  QString m_status = QStringLiteral("idle");
  QString m_errorKey;
  QVector<PreviewMessage> m_rows;
  quint64 m_generation = 0;
};

} // namespace hv::im
