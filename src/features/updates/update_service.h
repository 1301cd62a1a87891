// Updates, only when the user asks: the release manifest is read from the build's endpoint,
// this platform's entry is picked, its download is fetched with progress and verified against
// the build's minisign public key, and only a verified file is written, into the staging
// folder of its version. Anything that does not verify is refused with the reason and nothing
// already staged is replaced.
#pragma once

#include "core/result.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <optional>

class QNetworkReply;

namespace hv::updates {

// The manifest's name for this platform: "linux-x86_64", "darwin-aarch64", "windows-x86_64"...
QString currentTarget();
// "0.0.72" is newer than "0.0.71"; numeric parts compared in order, missing ones count as 0.
bool isNewerVersion(const QString &candidate, const QString &current);

struct ReleaseEntry {
  QString version;
  QString notes;
  QUrl url;
  QByteArray signature; // the signature file's text
};

// The manifest's entry for `target`. The error's code is the catalogue key of its text:
// "updates.bad_manifest" for a manifest of another shape (or a download address that is not
// HTTPS), "updates.no_target" when the platform is not listed.
Result<ReleaseEntry> parseManifest(const QByteArray &json, const QString &target);

struct UpdateOptions {
  QUrl endpoint;
  QByteArray publicKey; // the build's setting: the minisign public key's text, base64-encoded
  QString target;
  QString currentVersion;
  QString stagingDirectory;
  qint64 maxDownloadBytes = 1024LL * 1024 * 1024;
  // The build's endpoint, key and version, this platform, the profile's staging folder.
  static UpdateOptions fromBuild();
};

class UpdateService : public QObject {
  Q_OBJECT
  // "idle", "checking", "up-to-date", "available", "downloading", "ready", "error"
  Q_PROPERTY(QString state READ state NOTIFY changed)
  Q_PROPERTY(QString availableVersion READ availableVersion NOTIFY changed)
  Q_PROPERTY(QString notes READ notes NOTIFY changed)
  Q_PROPERTY(qint64 received READ received NOTIFY progressChanged)
  Q_PROPERTY(qint64 total READ total NOTIFY progressChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(QString stagedPath READ stagedPath NOTIFY changed)
  Q_PROPERTY(QString currentVersion READ currentVersion CONSTANT)

public:
  explicit UpdateService(QObject *parent = nullptr);
  UpdateService(UpdateOptions options, QObject *parent = nullptr);
  ~UpdateService() override;

  QString state() const { return m_state; }
  QString availableVersion() const { return m_entry ? m_entry->version : QString(); }
  QString notes() const { return m_entry ? m_entry->notes : QString(); }
  qint64 received() const { return m_received; }
  qint64 total() const { return m_total; }
  QString errorText() const { return m_error; }
  QString stagedPath() const { return m_staged; }
  QString currentVersion() const { return m_options.currentVersion; }

  // Reads the manifest (the only time it is read).
  Q_INVOKABLE void check();
  // Fetches, verifies and stages the available update.
  Q_INVOKABLE void download();

signals:
  void changed();
  void progressChanged();

private:
  void fail(const QString &text);
  void setState(const QString &state);
  void finishDownload(const QByteArray &data);

  UpdateOptions m_options;
  QString m_state = QStringLiteral("idle");
  std::optional<ReleaseEntry> m_entry;
  qint64 m_received = 0;
  qint64 m_total = 0;
  QString m_error;
  QString m_staged;
  QPointer<QNetworkReply> m_reply;
};

} // namespace hv::updates
