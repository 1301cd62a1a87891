/*
 * Builds a page's script policy and splices it, with an optional script, into the HTML bytes. The
 * same nonce must go to contentSecurityPolicy() and withPolicy(), since the script's attribute has
 * to match the one in script-src.
 */
#include "host/web/content_policy.h"

#include "host/web/launch_key.h"

#include <QRegularExpression>

namespace hv::host::web {

const QString BASE_CONTENT_SECURITY_POLICY = QStringLiteral(
    "default-src 'self'; connect-src 'self' https: wss: http: ws:; img-src 'self' data: blob: https: http:; "
    "media-src 'self' data: blob: https: http:; script-src 'self' 'unsafe-inline' 'unsafe-eval' "
    "'wasm-unsafe-eval' blob:; style-src 'self' 'unsafe-inline'; font-src 'self' data: https:; "
    "frame-src 'self' https: http: blob:; worker-src 'self' blob:");

QString contentSecurityPolicy(const QString &hashSources, const QString &nonce) {
  QString extra = hashSources.trimmed();
  if (!nonce.isEmpty())
    extra += (extra.isEmpty() ? QString() : QStringLiteral(" ")) + QStringLiteral("'nonce-%1'").arg(nonce);
  if (extra.isEmpty())
    return BASE_CONTENT_SECURITY_POLICY;
  QString policy = BASE_CONTENT_SECURITY_POLICY;
  // This text occurs once in the base policy, at the end of script-src, so both must change
  // together: without a match, replace() adds nothing. Hash 'sha256-A' and nonce N give "blob:
  // 'sha256-A' 'nonce-N'; style-src".
  const QString anchor = QStringLiteral("blob:; style-src");
  policy.replace(anchor, QStringLiteral("blob: ") + extra + QStringLiteral("; style-src"));
  return policy;
}

QString newNonce() {
  const auto bytes = osRandomBytes(16);
  // The entropy source already served the launch key; should it fail now, this load gets no
  // nonce and the injected head script simply does not run (the page then has no bridge).
  return bytes ? QString::fromLatin1(bytes->toBase64()) : QString();
}

QByteArray withPolicy(const QByteArray &html, const QString &policy, const QString &nonce,
                      const QString &headScript) {
  // The meta element comes first because a policy set this way governs only what follows it.
  QByteArray head = "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
                    policy.toHtmlEscaped().toUtf8() + "\">";
  if (!headScript.isEmpty() && !nonce.isEmpty())
    head += "<script nonce=\"" + nonce.toUtf8() + "\">" + headScript.toUtf8() + "</script>";
  // Requiring whitespace or ">" after "head" keeps <header> from matching.
  static const QRegularExpression headTag(QStringLiteral("<head(\\s[^>]*)?>"),
                                          QRegularExpression::CaseInsensitiveOption);
  const QString text = QString::fromUtf8(html);
  const QRegularExpressionMatch m = headTag.match(text);
  if (m.hasMatch()) {
    // Match offsets count UTF-16 units but html is cut by bytes, so the prefix is re-encoded: an
    // "é" before the tag is one unit, two bytes.
    const qsizetype at = text.left(m.capturedEnd()).toUtf8().size();
    return html.left(at) + head + html.mid(at);
  }
  return "<head>" + head + "</head>" + html;
}

} // namespace hv::host::web
