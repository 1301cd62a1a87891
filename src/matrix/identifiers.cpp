/*
 * Checks whether text is a well-formed server name or room ID, answering only yes or no.
 * isValidRoomId splits at the first colon and hands the halves to isOpaquePart and
 * isValidServerName; the latter takes off a port and passes the host to the DNS or the IPv6 check.
 * Letters and digits are tested as ASCII, so look-alike characters of other scripts are refused.
 */
#include "matrix/identifiers.h"

#include <QByteArray>
#include <QString>

namespace hv::matrix {
namespace {

bool isAsciiAlnum(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
}

bool isDnsName(QStringView host) {
  if (host.isEmpty() || host.size() > 253)
    return false;
  for (const QChar c : host)
    if (!isAsciiAlnum(c) && c != QLatin1Char('-') && c != QLatin1Char('.'))
      return false;
  return !host.startsWith(QLatin1Char('.')) && !host.contains(QStringLiteral(".."));
}

bool isIpv6Literal(QStringView host) {
  // The size test comes first because front() and back() need a non-empty view; 3 is the two
  // brackets plus one character.
  if (host.size() < 3 || host.front() != QLatin1Char('[') || host.back() != QLatin1Char(']'))
    return false;
  for (const QChar c : host.mid(1, host.size() - 2)) {
    const char16_t u = c.unicode();
    const bool hex = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
    if (!hex && c != QLatin1Char(':') && c != QLatin1Char('.'))
      return false;
  }
  return true;
}

// What servers put between "!" and ":": historically any printable ASCII; never a path
// separator, a colon or a character that could end a URL component or an SQL literal unseen.
bool isOpaquePart(QStringView s) {
  if (s.isEmpty())
    return false;
  for (const QChar c : s) {
    const char16_t u = c.unicode();
    if (u <= 0x20 || u >= 0x7F)
      return false;
    if (c == QLatin1Char(':') || c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('?') ||
        c == QLatin1Char('#') || c == QLatin1Char('%') || c == QLatin1Char('\'') || c == QLatin1Char('"'))
      return false;
  }
  // Dots are allowed inside the text, but a part that is just "." or ".." would read as a
  // directory step in a path.
  return s != QLatin1String(".") && s != QLatin1String("..");
}

} // namespace

bool isValidServerName(QStringView name) {
  if (name.isEmpty())
    return false;
  QStringView host = name;
  if (name.front() == QLatin1Char('[')) {
    // The bracketed form is split at "]" because the address itself contains colons: "[::1]:8448"
    // gives the host "[::1]" and the rest ":8448".
    const qsizetype close = name.indexOf(QLatin1Char(']'));
    if (close < 0)
      return false;
    host = name.left(close + 1);
    QStringView rest = name.mid(close + 1);
    if (!rest.isEmpty()) {
      if (rest.front() != QLatin1Char(':'))
        return false;
      rest = rest.mid(1);
      if (rest.isEmpty() || rest.size() > 5)
        return false;
      // QChar::isDigit() also accepts digits of other scripts, so the upper bound '9' narrows it
      // to ASCII.
      for (const QChar c : rest)
        if (!c.isDigit() || c.unicode() > '9')
          return false;
    }
    return isIpv6Literal(host);
  }
  const qsizetype colon = name.lastIndexOf(QLatin1Char(':'));
  if (colon >= 0) {
    host = name.left(colon);
    const QStringView port = name.mid(colon + 1);
    if (port.isEmpty() || port.size() > 5)
      return false;
    for (const QChar c : port)
      if (c.unicode() < '0' || c.unicode() > '9')
        return false;
  }
  return isDnsName(host);
}

bool isValidRoomId(QStringView id) {
  if (id.size() < 2 || id.front() != QLatin1Char('!') || id.toUtf8().size() > MAX_ID_BYTES)
    return false;
  const QStringView rest = id.mid(1);
  // The opaque part holds no colon but the server name may, so the first one separates them:
  // "!abc:example.org:8448" gives "abc" and "example.org:8448".
  const qsizetype colon = rest.indexOf(QLatin1Char(':'));
  if (colon < 0) {
    // Room version 12: unpadded URL-safe base64 of a SHA-256 hash.
    if (rest.size() != 43)
      return false;
    for (const QChar c : rest)
      if (!isAsciiAlnum(c) && c != QLatin1Char('-') && c != QLatin1Char('_'))
        return false;
    return true;
  }
  return isOpaquePart(rest.left(colon)) && isValidServerName(rest.mid(colon + 1));
}

} // namespace hv::matrix
