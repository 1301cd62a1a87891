// The content security policy of every HTML document an app page is served, delivered as the
// first element of the document's head (Qt 6.4's scheme handler cannot set response headers).
#pragma once

#include <QByteArray>
#include <QString>

namespace hv::host::web {

extern const QString BASE_CONTENT_SECURITY_POLICY;

// The base policy with script-src extended by `hashSources` ("'sha256-…' …": the document's
// inline scripts and the host's injected ones) and the nonce of this load. Hash or nonce
// sources make 'unsafe-inline' ineffective for scripts, so unhashed inline scripts never run.
QString contentSecurityPolicy(const QString &hashSources, const QString &nonce);
// A fresh nonce: 16 random bytes, base64.
QString newNonce();
// `html` with the policy's meta element and then `headScript` (in a script element carrying
// the nonce) as the first children of its head; a document without a head gets one in front.
QByteArray withPolicy(const QByteArray &html, const QString &policy, const QString &nonce,
                      const QString &headScript);

} // namespace hv::host::web
