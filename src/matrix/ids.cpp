/*
 * Decides whether text is a server name, user ID, room ID, alias or event ID, and splits the forms
 * that have a localpart. User IDs, aliases and event IDs with a server share one path:
 * splitQualified checks sigil, length and server name, then a thin wrapper checks the localpart by
 * the rule of that type. The yes-or-no checks and the parse functions rest on the same wrappers,
 * so an ID accepted by isUserId is also one that parseUserId can split.
 */
#include "matrix/ids.h"

namespace hv::matrix::ids {
namespace {

bool isDigit(char16_t u) { return u >= '0' && u <= '9'; }
bool isAsciiAlnum(char16_t u) { return isDigit(u) || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z'); }
bool isHexDigit(char16_t u) { return isDigit(u) || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F'); }
bool isPrintableAscii(char16_t u) { return u > 0x20 && u < 0x7F; }

// Bytes the text takes in UTF-8, without building it; a lone surrogate counts as three.
qsizetype utf8Bytes(QStringView s) {
  qsizetype n = 0;
  for (qsizetype i = 0; i < s.size(); ++i) {
    const char16_t u = s[i].unicode();
    if (u < 0x80)
      n += 1;
    else if (u < 0x800)
      n += 2;
    else if (QChar::isHighSurrogate(u) && i + 1 < s.size() && QChar::isLowSurrogate(s[i + 1].unicode())) {
      n += 4;
      ++i;
    } else
      n += 3;
  }
  return n;
}

// A UTF-16 unit never takes less than one byte, so the size test rejects long text without walking
// it. The byte count still matters: 200 times "é" is 200 units but 400 bytes.
bool withinLength(QStringView id) { return id.size() <= MAX_BYTES && utf8Bytes(id) <= MAX_BYTES; }

// Labels of letters, digits and inner hyphens, 1 to 63 each, joined by dots; a dotted IPv4
// address is such a name too.
bool isDnsName(QStringView host) {
  qsizetype start = 0;
  while (true) {
    // A dot at the start, at the end or doubled yields an empty label, which is refused below. For
    // "example.org" the labels run from 0 to 7 and from 8 to 11.
    qsizetype end = host.indexOf(u'.', start);
    if (end < 0)
      end = host.size();
    const QStringView label = host.mid(start, end - start);
    if (label.isEmpty() || label.size() > 63 || label.front() == u'-' || label.back() == u'-')
      return false;
    for (const QChar c : label)
      if (!isAsciiAlnum(c.unicode()) && c != u'-')
        return false;
    if (end == host.size())
      return true;
    start = end + 1;
  }
}

bool isIpv6Literal(QStringView host) {
  if (host.size() < 4 || host.size() > 47 || host.front() != u'[' || host.back() != u']')
    return false;
  for (const QChar c : host.mid(1, host.size() - 2))
    if (!isHexDigit(c.unicode()) && c != u':' && c != u'.')
      return false;
  return true;
}

bool isPort(QStringView port) {
  if (port.isEmpty() || port.size() > 5)
    return false;
  // Five digits at most keep the value under 100000, so the int cannot overflow. "0" and "65536"
  // fail the final range, while "0080" passes as 80.
  int value = 0;
  for (const QChar c : port) {
    if (!isDigit(c.unicode()))
      return false;
    value = value * 10 + (c.unicode() - '0');
  }
  return value >= 1 && value <= 65535;
}

bool isHistoricalLocalpart(QStringView s) {
  if (s.isEmpty())
    return false;
  for (const QChar c : s)
    if (!isPrintableAscii(c.unicode()) || c == u':')
      return false;
  return true;
}

// What servers put between "!" and ":": printable ASCII, never a path separator, a colon or a
// character that could end a URL component or a quoted literal unseen.
bool isRoomOpaquePart(QStringView s) {
  if (s.isEmpty() || s == u"." || s == u"..")
    return false;
  for (const QChar c : s) {
    const char16_t u = c.unicode();
    if (!isPrintableAscii(u))
      return false;
    switch (u) {
    case ':': case '/': case '\\': case '?': case '#': case '%': case '\'': case '"': return false;
    default: break;
    }
  }
  return true;
}

// Unlike the ASCII-only localparts above, letters of other scripts pass here. Format characters
// are refused along with controls, which covers invisible ones such as zero-width joiners and
// direction marks.
bool isAliasLocalpart(QStringView s) {
  if (s.isEmpty())
    return false;
  for (const QChar c : s)
    if (c == u':' || c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
        c.isNonCharacter())
      return false;
  return true;
}

bool isUnpaddedUrlSafeBase64Hash(QStringView s) {
  if (s.size() != 43) // 32 bytes of SHA-256
    return false;
  for (const QChar c : s)
    if (!isAsciiAlnum(c.unicode()) && c != u'-' && c != u'_')
      return false;
  return true;
}

// Views into the caller's text, valid only while that text lives; toParts makes the owned copies
// that are handed out.
struct Split {
  QStringView localpart;
  QStringView server;
};

// sigil localpart ":" server name, split at the first colon (a localpart holds none, a server
// name may: its port, an IPv6 literal).
std::optional<Split> splitQualified(QStringView id, char16_t sigil) {
  // Four is the shortest possible form: sigil, one localpart character, colon, one server
  // character.
  if (id.size() < 4 || id.front() != sigil || !withinLength(id))
    return std::nullopt;
  const qsizetype colon = id.indexOf(u':', 1);
  // Covers both a missing colon (-1) and an empty localpart (1). In "@bob:example.org:8448" the
  // colon is at 4, which gives "bob" and "example.org:8448".
  if (colon < 2)
    return std::nullopt;
  const QStringView server = id.mid(colon + 1);
  if (!isServerName(server))
    return std::nullopt;
  return Split{id.mid(1, colon - 1), server};
}

std::optional<Split> splitUserId(QStringView id) {
  auto s = splitQualified(id, u'@');
  return s && isHistoricalLocalpart(s->localpart) ? s : std::nullopt;
}

std::optional<Split> splitAlias(QStringView id) {
  auto s = splitQualified(id, u'#');
  return s && isAliasLocalpart(s->localpart) ? s : std::nullopt;
}

std::optional<Split> splitQualifiedEventId(QStringView id) {
  auto s = splitQualified(id, u'$');
  return s && isHistoricalLocalpart(s->localpart) ? s : std::nullopt;
}

Parts toParts(const Split &s) { return Parts{s.localpart.toString(), s.server.toString()}; }

} // namespace

bool isServerName(QStringView name) {
  if (name.isEmpty() || name.size() > MAX_BYTES)
    return false;
  if (name.front() == u'[') {
    const qsizetype close = name.indexOf(u']');
    if (close < 0 || !isIpv6Literal(name.left(close + 1)))
      return false;
    const QStringView rest = name.mid(close + 1);
    return rest.isEmpty() || (rest.front() == u':' && isPort(rest.mid(1)));
  }
  // Outside brackets a host has no colon, so the first one starts the port; a second colon lands
  // in the port text, where isPort refuses it.
  const qsizetype colon = name.indexOf(u':');
  if (colon < 0)
    return isDnsName(name);
  return isDnsName(name.left(colon)) && isPort(name.mid(colon + 1));
}

bool isUserId(QStringView id) { return splitUserId(id).has_value(); }

bool isRoomId(QStringView id) {
  if (id.size() < 2 || id.front() != u'!' || !withinLength(id))
    return false;
  const QStringView rest = id.mid(1);
  const qsizetype colon = rest.indexOf(u':');
  if (colon < 0)
    return isUnpaddedUrlSafeBase64Hash(rest);
  return isRoomOpaquePart(rest.left(colon)) && isServerName(rest.mid(colon + 1));
}

bool isRoomAlias(QStringView id) { return splitAlias(id).has_value(); }

bool isEventId(QStringView id) {
  if (id.size() < 2 || id.front() != u'$' || !withinLength(id))
    return false;
  // A colon decides the form: with one, a valid server name must follow it; without one, printable
  // ASCII is enough, and neither length nor base64 alphabet is tested.
  if (id.indexOf(u':') >= 0)
    return splitQualifiedEventId(id).has_value();
  for (const QChar c : id.mid(1))
    if (!isPrintableAscii(c.unicode()))
      return false;
  return true;
}

std::optional<Parts> parseUserId(QStringView id) {
  const auto s = splitUserId(id);
  return s ? std::optional<Parts>(toParts(*s)) : std::nullopt;
}

std::optional<Parts> parseQualified(QStringView id) {
  // front() needs a non-empty view.
  if (id.isEmpty())
    return std::nullopt;
  std::optional<Split> s;
  switch (id.front().unicode()) {
  case '@': s = splitUserId(id); break;
  case '#': s = splitAlias(id); break;
  case '$': s = splitQualifiedEventId(id); break;
  // Room IDs and text without a known sigil end here with s still empty, so the result is nullopt.
  default: break;
  }
  return s ? std::optional<Parts>(toParts(*s)) : std::nullopt;
}

} // namespace hv::matrix::ids
