// Creating conversations from the main screen: a direct chat with one user (an existing one is
// reused), an invite-only encrypted group, or a public group listed in the server's directory.
// One RoomCreator per open creation panel holds that panel's busy flag and error line.
#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

namespace hv::matrix {
class Client;
}

namespace hv::im {

enum class CreateRoomType { Dm, Group, Public };

// "dm", "group", "public"; anything else (or nothing) is a group.
CreateRoomType createRoomTypeFromString(const QString &name);
QString toString(CreateRoomType type);

// The /createRoom body of a group or public group. The description is trimmed and sent as the
// topic only when something is left; no room version, alias, invites or power levels, so the
// server's defaults and the preset's rules apply.
QJsonObject createRoomBody(CreateRoomType type, const QString &name, const QString &description);

// The panel's hint line; for a direct chat it names the user's own server in display form.
QString createRoomHint(CreateRoomType type, const QString &ownUserId);

// The user ID a typed text means for a direct chat ("" when it is not a valid user ID).
QString directChatTarget(const QString &typed, const QString &ownUserId);

class RoomCreator : public QObject {
  Q_OBJECT
  Q_MOC_INCLUDE("matrix/client.h")
  // The running client (a matrix::Client).
  Q_PROPERTY(hv::matrix::Client *client READ client WRITE setClient NOTIFY clientChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
  Q_PROPERTY(QString ownUserId READ ownUserId NOTIFY clientChanged)

public:
  explicit RoomCreator(QObject *parent = nullptr);

  matrix::Client *client() const;
  void setClient(matrix::Client *client);

  bool busy() const { return m_busy; }
  QString errorText() const { return m_error; }
  QString ownUserId() const;

  Q_INVOKABLE QString hint(const QString &roomType) const;
  // Starts or reuses a direct chat with the typed user. False when nothing was asked of the
  // server (empty text, invalid user ID, already busy, no client).
  Q_INVOKABLE bool startDirectChat(const QString &typed);
  // Creates a group ("group") or public group ("public"). False when nothing was sent (blank
  // name, already busy, no client).
  Q_INVOKABLE bool createGroup(const QString &roomType, const QString &name, const QString &description);

signals:
  void clientChanged();
  void busyChanged();
  void errorTextChanged();
  // The conversation to open: `isNew` is false for an existing direct chat that was reused.
  void created(const QString &roomId, const QString &roomType, bool isNew);

private:
  void setBusy(bool busy);
  void setError(const QString &text);

  QPointer<matrix::Client> m_client;
  bool m_busy = false;
  QString m_error;
};

} // namespace hv::im
