// Our URL scheme: app pages and their files come from the executable (or, for verified
// bundles, from memory), never from the network. Every HTML document gets the content policy.
#pragma once

#include "host/web/embedded_files.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QWebEngineUrlSchemeHandler>
#include <functional>
#include <optional>

class QWebEngineUrlRequestJob;

namespace hv::host::web {

// The scheme of every page the host shows ("halvion://<app origin>/…").
extern const QByteArray WEB_SCHEME;
// Registers the scheme with the engine; must run before the application object exists.
void registerWebScheme();

// The embedded file for `path`: the path itself, then path + ".html", then path +
// "/index.html", then "/index.html"; none when not even that exists.
const embedded::ServedFile *findEmbeddedFile(const QString &path);
QByteArray decompressEmbedded(const unsigned char *data, std::size_t size, std::size_t rawSize);
// Content type from the file name's extension ("application/octet-stream" when unknown).
QByteArray contentTypeFor(const QString &path);

struct ServedAnswer {
  QByteArray contentType;
  QByteArray body;
};

class WebSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
public:
  explicit WebSchemeHandler(QObject *parent = nullptr);

  // A file held in memory for one origin (host) at an exact path: a verified bundle, say.
  // Memory files are served as they are, except HTML, which also gets the policy.
  void addMemoryFile(const QString &host, const QString &path, const QByteArray &body);
  void removeMemoryFile(const QString &host, const QString &path);
  // The script placed, with the load's nonce, at the head of every HTML document served.
  void setHeadScript(std::function<QString()> script) { m_headScript = std::move(script); }

  // What a request for host and path answers; none means "not found".
  std::optional<ServedAnswer> answer(const QString &host, const QString &path) const;
  void requestStarted(QWebEngineUrlRequestJob *job) override;

signals:
  // Every request, answered or not (tests read which files a page asked for).
  void requested(const QString &host, const QString &path, bool found);

private:
  QByteArray htmlWithPolicy(const QByteArray &html, const QString &inlineHashes) const;
  QHash<QString, QByteArray> m_memory; // host + "\n" + path
  std::function<QString()> m_headScript;
};

// The sha256 sources of every script the host injects, for the policy.
QString injectedScriptHashSources();
// The scripts the host injects into every page before the page's own scripts, in order.
QString injectedScriptSource();

} // namespace hv::host::web
