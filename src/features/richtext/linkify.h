// Link detection in plain text. Only text that starts with an allowed scheme (https, http, ftp,
// mailto, magnet) becomes a link, bare domains stay text; e-mail addresses become mailto links.
#pragma once

#include <QString>

#include <vector>

namespace hv::richtext {

struct LinkToken {
  QString text;
  QString href; // empty for plain text
  bool isLink() const { return !href.isEmpty(); }
  bool operator==(const LinkToken &) const = default;
};

// Alternating text and link tokens covering `text` exactly; adjacent text is one token.
std::vector<LinkToken> tokenizeLinks(const QString &text);

} // namespace hv::richtext
