/*
 * Answers requests for the host's own URL scheme from memory or from the embedded files.
 * `requestStarted` takes host and path from the job and asks `answer`, which tries the memory
 * files first and the embedded table second. Embedded bodies are decompressed on each request, and
 * HTML from either source passes through `htmlWithPolicy`, which gives it a fresh nonce and a
 * policy listing the permitted script hashes. The scheme must be registered before the application
 * object exists.
 */
#include "host/web/scheme_handler.h"

#include "host/web/content_policy.h"

#include <QBuffer>
#include <QFileInfo>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <brotli/decode.h>
#include <cstring>

namespace hv::host::web {

const QByteArray WEB_SCHEME = QByteArrayLiteral("halvion");

void registerWebScheme() {
  QWebEngineUrlScheme scheme(WEB_SCHEME);
  // Host syntax gives each app its own origin ("halvion://<bundle id>"), hence its own storage.
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

namespace {
const embedded::ServedFile *exactEmbedded(const QString &path) {
  const QByteArray p = path.toUtf8();
  for (const embedded::ServedFile *f = embedded::servedFiles; f->path; ++f)
    if (p == f->path)
      return f;
  return nullptr;
}
} // namespace

// For "/about/" the candidates are "/about/", "/about.html", "/about/index.html" and
// "/index.html". The last one lets a page's own routes, which have no file, load the start page.
const embedded::ServedFile *findEmbeddedFile(const QString &path) {
  const QString base = path.endsWith(QLatin1Char('/')) ? path.chopped(1) : path;
  for (const QString &candidate : {path, base + QStringLiteral(".html"), base + QStringLiteral("/index.html"),
                                   QStringLiteral("/index.html")})
    if (const auto *f = exactEmbedded(candidate))
      return f;
  return nullptr;
}

QByteArray decompressEmbedded(const unsigned char *data, std::size_t size, std::size_t rawSize) {
  QByteArray out(static_cast<qsizetype>(rawSize), Qt::Uninitialized);
  // Holds the buffer's capacity going in and the bytes written coming out. A stream that is
  // damaged, too long or shorter than rawSize gives an empty result.
  size_t outSize = rawSize;
  if (BrotliDecoderDecompress(size, data, &outSize, reinterpret_cast<uint8_t *>(out.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      outSize != rawSize)
    return {};
  return out;
}

QByteArray contentTypeFor(const QString &path) {
  static const QHash<QString, QByteArray> types = {
      {QStringLiteral("html"), "text/html; charset=utf-8"},
      {QStringLiteral("js"), "text/javascript; charset=utf-8"},
      {QStringLiteral("mjs"), "text/javascript; charset=utf-8"},
      {QStringLiteral("css"), "text/css; charset=utf-8"},
      {QStringLiteral("json"), "application/json"},
      {QStringLiteral("map"), "application/json"},
      {QStringLiteral("wasm"), "application/wasm"},
      {QStringLiteral("svg"), "image/svg+xml"},
      {QStringLiteral("png"), "image/png"},
      {QStringLiteral("ico"), "image/x-icon"},
      {QStringLiteral("woff2"), "font/woff2"},
      {QStringLiteral("ogg"), "audio/ogg"},
      {QStringLiteral("mp3"), "audio/mpeg"},
      {QStringLiteral("txt"), "text/plain; charset=utf-8"},
  };
  return types.value(QFileInfo(path).suffix().toLower(), QByteArrayLiteral("application/octet-stream"));
}

QString injectedScriptHashSources() {
  QStringList sources;
  for (const embedded::InjectedScript *s = embedded::injectedScripts; s->name; ++s)
    sources << QStringLiteral("'%1'").arg(QLatin1String(s->hash));
  return sources.join(QLatin1Char(' '));
}

// Decompresses the scripts and joins them in table order, with nothing put between them.
QString injectedScriptSource() {
  QString source;
  for (const embedded::InjectedScript *s = embedded::injectedScripts; s->name; ++s)
    source += QString::fromUtf8(decompressEmbedded(s->data, s->size, s->rawSize));
  return source;
}

WebSchemeHandler::WebSchemeHandler(QObject *parent) : QWebEngineUrlSchemeHandler(parent) {}

// The newline keeps host and path apart in the key. Adding the same pair again replaces the
// earlier body.
void WebSchemeHandler::addMemoryFile(const QString &host, const QString &path, const QByteArray &body) {
  m_memory.insert(host + QLatin1Char('\n') + path, body);
}

void WebSchemeHandler::removeMemoryFile(const QString &host, const QString &path) {
  m_memory.remove(host + QLatin1Char('\n') + path);
}

QByteArray WebSchemeHandler::htmlWithPolicy(const QByteArray &html, const QString &inlineHashes) const {
  // Made anew for each document; the policy and the head script must carry the same nonce, or the
  // browser won't run that script.
  const QString nonce = newNonce();
  QString hashes = inlineHashes;
  const QString injected = injectedScriptHashSources();
  if (!injected.isEmpty())
    hashes += (hashes.isEmpty() ? QString() : QStringLiteral(" ")) + injected;
  return withPolicy(html, contentSecurityPolicy(hashes, nonce), nonce, m_headScript ? m_headScript() : QString());
}

std::optional<ServedAnswer> WebSchemeHandler::answer(const QString &host, const QString &path) const {
  const QByteArray type = contentTypeFor(path);
  // Needs the exact host and path, with none of the fallbacks embedded files have. A match hides
  // an embedded file of that path for this host, while embedded files are the same for every host.
  const auto memory = m_memory.constFind(host + QLatin1Char('\n') + path);
  if (memory != m_memory.constEnd()) {
    // Documents added at run time have no build-time hashes: their inline scripts never run.
    if (type.startsWith("text/html"))
      return ServedAnswer{type, htmlWithPolicy(*memory, QString())};
    return ServedAnswer{type, *memory};
  }
  const embedded::ServedFile *file = findEmbeddedFile(path);
  if (!file)
    return std::nullopt;
  const QString servedPath = QString::fromUtf8(file->path);
  // Taken from the file found, not from the path asked for: "/settings" has no extension, yet may
  // be answered by "/settings.html" and must go out as HTML.
  const QByteArray servedType = contentTypeFor(servedPath);
  QByteArray body = decompressEmbedded(file->data, file->size, file->rawSize);
  if (servedType.startsWith("text/html"))
    body = htmlWithPolicy(body, QString::fromLatin1(file->inlineScriptHashes));
  return ServedAnswer{servedType, body};
}

void WebSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job) {
  const QUrl url = job->requestUrl();
  const QString host = url.host();
  // A URL with a host alone has an empty path; as "/" it finds the start page.
  const QString path = url.path().isEmpty() ? QStringLiteral("/") : url.path();
  const auto served = answer(host, path);
  emit requested(host, path, served.has_value());
  if (!served) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  // The job owns the buffer, which must outlive this function because the engine reads from it
  // after `reply` returns.
  auto *buffer = new QBuffer(job);
  buffer->setData(served->body);
  buffer->open(QIODevice::ReadOnly);
  job->reply(served->contentType, buffer);
}

} // namespace hv::host::web
