// The user's own profile as others reach it: the profile link (the link-redirector base and the
// user ID), the Matrix URI, the link drawn as a QR code, and a search of the server's user
// directory for starting a direct chat.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariantList>

namespace hv::matrix {
class Client;
}

namespace hv::im {

inline constexpr int QR_CODE_SIZE = 200;

// The QR code of `text` (error correction M, black on white, no margin) as a square image of
// `size` pixels (each module a whole number of pixels, the rest white); a null image when the
// text does not fit a code.
QImage qrCodeImage(const QString &text, int size);
// "matrix:u/" and the user ID without its "@".
QString matrixUserUri(const QString &userId);
// The file name a saved code gets: the display name (characters a file name cannot hold
// replaced) and "-qr.png".
QString qrFileName(const QString &displayName);

class OwnProfileState : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString userId READ userId WRITE setUserId NOTIFY changed)
  Q_PROPERTY(QString displayName READ displayName WRITE setDisplayName NOTIFY changed)
  Q_PROPERTY(QString profileLink READ profileLink NOTIFY changed)
  Q_PROPERTY(QString matrixUri READ matrixUri NOTIFY changed)
  // The code as an image address (a PNG data URL) of QR_CODE_SIZE pixels.
  Q_PROPERTY(QString qrSource READ qrSource NOTIFY changed)
  Q_PROPERTY(QString fileName READ fileName NOTIFY changed)

public:
  explicit OwnProfileState(QObject *parent = nullptr);

  QString userId() const { return m_userId; }
  void setUserId(const QString &userId);
  QString displayName() const { return m_displayName; }
  void setDisplayName(const QString &name);
  QString profileLink() const;
  QString matrixUri() const { return matrixUserUri(userId()); }
  QString qrSource() const { return m_qrSource; }
  QString fileName() const { return qrFileName(m_displayName.isEmpty() ? userId() : m_displayName); }

  Q_INVOKABLE void copyText(const QString &text) const;
  // Saves the code at three times its size on white as a PNG; false when it could not be written.
  Q_INVOKABLE bool saveQrCode(const QUrl &file) const;

signals:
  void changed();

private:
  void rebuild();

  QString m_userId, m_displayName, m_qrSource;
};

// The server's user directory for a typed name: results of the newest search (300 ms after the
// last change), each {userId, name, avatarUrl}; the own user is left out.
class UserDirectorySearch : public QObject {
  Q_OBJECT
  Q_MOC_INCLUDE("matrix/client.h")
  Q_PROPERTY(hv::matrix::Client *client READ client WRITE setClient NOTIFY clientChanged)
  Q_PROPERTY(QString term READ term WRITE setTerm NOTIFY termChanged)
  Q_PROPERTY(QVariantList results READ results NOTIFY resultsChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY resultsChanged)

public:
  static constexpr int PAUSE_MS = 300;
  static constexpr int LIMIT = 10;

  explicit UserDirectorySearch(QObject *parent = nullptr);

  matrix::Client *client() const;
  void setClient(matrix::Client *client);
  QString term() const { return m_term; }
  void setTerm(const QString &term);
  QVariantList results() const { return m_results; }
  bool busy() const { return m_busy; }

signals:
  void clientChanged();
  void termChanged();
  void resultsChanged();

private:
  void search();

  QPointer<matrix::Client> m_client;
  QString m_term;
  QVariantList m_results;
  bool m_busy = false;
  quint64 m_generation = 0;
  QTimer m_pause;
};

} // namespace hv::im
