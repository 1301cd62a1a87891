// Fuzz target: any bytes as a link target or a plain body. Permalink parsers, link detection and
// the text helpers must not crash and must keep their promises: a parsed permalink is one that
// testMatrixTo accepts with identifiers of the right sigil, detected links use allowed schemes
// and the tokens cover the text exactly.
#include "features/richtext/linkify.h"
#include "features/richtext/permalink.h"
#include "features/richtext/sanitizer.h"
#include "features/richtext/text_utils.h"

#include <cstdio>
#include <cstdlib>

namespace {
void fail(const char *what, const QString &input) {
  std::fprintf(stderr, "%s\ninput: %s\n", what, input.toStdString().c_str());
  std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size) {
  using namespace hv::richtext;
  const QString input = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
  const QString host = QStringLiteral("link.example.org");
  const bool isLink = testMatrixTo(input, host);
  const auto user = parseMatrixToUser(input, host);
  const auto room = parseMatrixToRoom(input, host);
  const auto event = parseMatrixToRoomEvent(input, host);
  if ((user || room || event) && !isLink)
    fail("parsed without testMatrixTo", input);
  if (user && (!user->startsWith(QChar('@')) || !user->contains(QChar(':')) || input.contains(QChar('?'))))
    fail("bad user", input);
  if (room && !(room->roomIdOrAlias.startsWith(QChar('!')) || room->roomIdOrAlias.startsWith(QChar('#'))))
    fail("bad room", input);
  if (event && !event->eventId.startsWith(QChar('$')))
    fail("bad event", input);
  if (int(bool(user)) + int(bool(room)) + int(bool(event)) > 1)
    fail("ambiguous permalink", input);

  QString joined;
  for (const LinkToken &t : tokenizeLinks(input)) {
    joined += t.text;
    if (t.isLink() && (!isAllowedHref(t.href) || !t.href.contains(QChar(':'))))
      fail("link with a refused target", input);
  }
  if (joined != input)
    fail("tokens do not cover the text", input);

  (void)stripReplyFallback(input);
  if (const auto re = makeHighlightRegex(input.split(QChar(' ')))) {
    if (!re->isValid())
      fail("invalid highlight pattern", input);
    const auto parts = findAndReplace(
        input, *re, [](const QRegularExpressionMatch &m) { return m.captured(); }, [](const QString &s) { return s; });
    if (parts.size() % 2 != 1)
      fail("findAndReplace did not alternate", input);
  }
  return 0;
}
