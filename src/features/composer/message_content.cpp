#include "features/composer/message_content.h"

#include "features/richtext/sanitizer.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>
#include <md4c-html.h>

namespace hv::composer {

QString convertShortcodesToEmoji(const QString &text) {
  static const QList<QPair<QString, QString>> emotions = {
      {QStringLiteral(":agree:"), QStringLiteral("\U0001F44D")},
      {QStringLiteral(":support:"), QStringLiteral("\u2764\uFE0F")},
      {QStringLiteral(":humor:"), QStringLiteral("\U0001F602")},
      {QStringLiteral(":insight:"), QStringLiteral("\U0001F62E")},
      {QStringLiteral(":thinking:"), QStringLiteral("\U0001F914")},
      {QStringLiteral(":important:"), QStringLiteral("\u2757")},
      {QStringLiteral(":disagree:"), QStringLiteral("\U0001F44E")},
      {QStringLiteral(":strong:"), QStringLiteral("\U0001F525")},
  };
  QString out = text;
  for (const auto &[code, emoji] : emotions)
    out.replace(code, emoji);
  return out;
}

namespace {

void appendHtml(const MD_CHAR *text, MD_SIZE size, void *userdata) {
  static_cast<QByteArray *>(userdata)->append(text, qsizetype(size));
}

// Link targets go into attributes as given; the few characters that could end the attribute or
// start markup are percent-encoded (Matrix IDs never contain them, so real links are unchanged).
QString safeHref(const QString &url) {
  QString out;
  out.reserve(url.size());
  for (const QChar c : url) {
    switch (c.unicode()) {
    case '"': out += QStringLiteral("%22"); break;
    case '\'': out += QStringLiteral("%27"); break;
    case '<': out += QStringLiteral("%3C"); break;
    case '>': out += QStringLiteral("%3E"); break;
    case '&': out += QStringLiteral("%26"); break;
    default: out += c;
    }
  }
  return out;
}

// A chat message keeps the lines as typed: soft breaks (newlines inside a paragraph, outside
// code blocks) become <br>. md4c ends every block tag's line with a newline; those stay.
QString softBreaksToLineBreaks(const QString &html) {
  static const QRegularExpression blockTag(
      QStringLiteral("^</?(p|ul|ol|li|blockquote|h[1-6]|hr|pre|table|thead|tbody|tr|th|td|div)\\b"));
  static const QRegularExpression blockTagEnd(
      QStringLiteral("</?(p|ul|ol|li|blockquote|h[1-6]|hr|pre|table|thead|tbody|tr|th|td|div)\\b[^<>]*>$"));
  QString out;
  out.reserve(html.size() + 16);
  bool inPre = false;
  for (qsizetype i = 0; i < html.size(); ++i) {
    const QChar c = html.at(i);
    if (c == QLatin1Char('<')) {
      if (html.mid(i, 4) == QLatin1String("<pre"))
        inPre = true;
      else if (html.mid(i, 6) == QLatin1String("</pre>"))
        inPre = false;
    }
    if (c == QLatin1Char('\n') && !inPre && i + 1 < html.size()) {
      const QString before = out.right(64);
      const bool afterBlock = blockTagEnd.match(before).hasMatch();
      const bool beforeBlock = blockTag.match(QStringView(html).mid(i + 1, 16).toString()).hasMatch();
      if (!afterBlock && !beforeBlock) {
        out += QStringLiteral("<br>\n");
        continue;
      }
    }
    out += c;
  }
  return out;
}

QString decodeBasicEntities(QString s) {
  s.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
  s.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
  s.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
  s.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
  s.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
  return s;
}

QString withoutWhitespace(const QString &s) {
  QString out;
  out.reserve(s.size());
  for (const QChar c : s)
    if (!c.isSpace())
      out += c;
  return out;
}

// True when the Markdown rendering shows nothing the plain body does not: only paragraphs, line
// breaks and links whose text is their own address (every receiver detects those in plain text
// too), and every visible character as typed. Whitespace may differ: paragraphs and breaks are
// how the rendering keeps the typed lines.
bool rendersAsPlainText(const QString &html, const QString &text) {
  static const QRegularExpression structural(QStringLiteral("</?p>|<br>"));
  static const QRegularExpression autolink(QStringLiteral("<a href=\"([^\"<>]*)\">([^<>]*)</a>"));
  static const QRegularExpression linkScheme(QStringLiteral("^(https?|ftp|mailto|magnet):"),
                                             QRegularExpression::CaseInsensitiveOption);
  QString rest = html;
  rest.remove(structural);
  QString flat;
  qsizetype pos = 0;
  for (auto it = autolink.globalMatch(rest); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    const QString shown = decodeBasicEntities(m.captured(2));
    const QString href = decodeBasicEntities(m.captured(1));
    if (!linkScheme.match(shown).hasMatch() || (href != shown && QUrl::fromPercentEncoding(href.toUtf8()) != shown))
      return false;
    flat += rest.mid(pos, m.capturedStart() - pos) + m.captured(2);
    pos = m.capturedEnd();
  }
  flat += rest.mid(pos);
  if (flat.contains(QLatin1Char('<')))
    return false;
  return withoutWhitespace(decodeBasicEntities(flat)) == withoutWhitespace(text);
}

} // namespace

std::optional<QString> markdownToHtml(const QString &text) {
  const QByteArray in = text.toUtf8();
  QByteArray html;
  const unsigned parserFlags = MD_FLAG_NOHTML | MD_FLAG_STRIKETHROUGH | MD_FLAG_TABLES | MD_FLAG_PERMISSIVEURLAUTOLINKS;
  if (md_html(in.constData(), MD_SIZE(in.size()), appendHtml, &html, parserFlags, 0) != 0)
    return std::nullopt;
  QString out = softBreaksToLineBreaks(QString::fromUtf8(html)).trimmed();
  // Plain text is sent plain: the body alone shows it as typed.
  if (rendersAsPlainText(out, text))
    return std::nullopt;
  // The same allow-list every received message passes (drops e.g. javascript: links).
  out = richtext::sanitizeCustomHtml(out);
  if (out.endsWith(QLatin1Char('\n')))
    out.chop(1);
  return out;
}

QJsonObject buildTextContent(const QString &text, const std::optional<ReplyTarget> &reply, const QString &roomId,
                             const QString &linkBase, bool markdown) {
  QJsonObject content{{QStringLiteral("msgtype"), QStringLiteral("m.text")}, {QStringLiteral("body"), text}};
  const std::optional<QString> html = markdown ? markdownToHtml(text) : std::nullopt;
  if (!reply) {
    if (html) {
      content.insert(QStringLiteral("format"), QStringLiteral("org.matrix.custom.html"));
      content.insert(QStringLiteral("formatted_body"), *html);
    }
    return content;
  }
  const ReplyTarget &r = *reply;
  QStringList lines = r.body.split(QLatin1Char('\n'));
  for (int i = 0; i < lines.size(); ++i)
    lines[i] = (i == 0 ? QStringLiteral("> <") + r.sender + QStringLiteral("> ") : QStringLiteral("> ")) + lines[i];
  content.insert(QStringLiteral("body"), lines.join(QLatin1Char('\n')) + QStringLiteral("\n\n") + text);
  QString base = linkBase;
  while (base.endsWith(QLatin1Char('/')))
    base.chop(1);
  const QString formatted = QStringLiteral("<mx-reply><blockquote><a href=\"") + safeHref(base + QLatin1Char('/') + roomId + QLatin1Char('/') + r.eventId) +
                            QStringLiteral("\">In reply to</a> <a href=\"") + safeHref(base + QLatin1Char('/') + r.sender) +
                            QStringLiteral("\">") + richtext::sanitizeText(r.sender) + QStringLiteral("</a><br>") +
                            richtext::sanitizeText(r.body) + QStringLiteral("</blockquote></mx-reply>") +
                            (html ? *html : richtext::sanitizeText(text));
  content.insert(QStringLiteral("format"), QStringLiteral("org.matrix.custom.html"));
  content.insert(QStringLiteral("formatted_body"), formatted);
  content.insert(QStringLiteral("m.relates_to"),
                 QJsonObject{{QStringLiteral("m.in_reply_to"), QJsonObject{{QStringLiteral("event_id"), r.eventId}}}});
  return content;
}


} // namespace hv::composer
