// The "matrix:" URI scheme ("matrix:u/alice:example.org", "matrix:r/room:example.org",
// "matrix:roomid/abc:example.org/e/event?via=example.org"): what such a link names, as the same
// reference a permalink gives. Links handed to the program by the desktop come in this form.
#pragma once

#include "features/richtext/permalink.h"

#include <QStringView>
#include <optional>

namespace hv::richtext {

// A user, a room (by ID or alias) or an event in a room; nothing for anything else (another
// scheme, an unknown kind, an identifier that is not valid, an event after a user).
std::optional<MentionRef> parseMatrixUri(QStringView uri);

// A link from outside the program (the desktop, a second start): a matrix: URI, or a permalink
// of the public form or of our own link host.
std::optional<MentionRef> parseExternalLink(QStringView link, const QString &ownHost = ownLinkHost());

} // namespace hv::richtext
