#include "features/timeline/inline_html.h"

#include "features/media/media_url.h"
#include "features/media/picture_store.h"
#include "features/richtext/formatted_body.h"
#include "features/richtext/permalink.h"
#include "features/richtext/sanitizer.h"
#include "features/timeline/emotions.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QUrl>
#include <cmath>

namespace hv::timeline {

namespace {

QString esc(const QString &s) { return richtext::sanitizeText(s); }

// Escaped text with emotions as inline icons and line breaks kept.
QString textWithEmotions(const QString &text, const InlinePalette &p, int size, bool emotions) {
  // With emotions off the parser is skipped altogether, so shortcodes stay in the text as typed.
  if (!emotions)
    return esc(text);
  QString out;
  // The colour is percent-encoded because a bare "#" would start the URL's fragment: "#112233"
  // becomes "%23112233". The later `arg(size)` fills the lowest marker left, %3, so the "%23" of
  // the colour survives it.
  for (const EmotionSegment &s : parseMessageForDisplay(text)) {
    if (s.isEmotion())
      out += QStringLiteral("<img src=\"image://icon/emotion-%1?color=%2\" width=\"%3\" height=\"%3\" alt=\"%1\">")
                 .arg(s.emotionId, QString::fromLatin1(QUrl::toPercentEncoding(p.emotionColor)))
                 .arg(size);
    else
      out += esc(s.text);
  }
  return out;
}

// `inlineImageHtml` cuts this prefix off the result of `inlineImageUrl` by length alone, so the
// two must stay in step or the store is asked for a wrong id.
constexpr const char *PROVIDER_PREFIX = "image://hvmxc/";

// A picture of the message (its mxc:// source) from the media picture store: an emoticon one
// text line high, an image at most MAX_IMAGE_WIDTH wide. A source that is no media URI keeps
// its alt text, in italics.
QString inlineImageHtml(const QVariantMap &r, bool emoticon, int lineHeight, double dpr) {
  const QString alt = r.value(QStringLiteral("text")).toString();
  const QString src = r.value(QStringLiteral("src")).toString();
  if (!media::parseMxc(src))
    return QStringLiteral("<i>%1</i>").arg(esc(alt.isEmpty() ? QStringLiteral("image") : alt));
  // A ratio of zero or less would ask the store for a picture without a usable size; it counts as
  // 1.
  if (dpr <= 0)
    dpr = 1;
  // Rich text draws only pictures it has at once: until the store holds this one, its alt text
  // stands in, and the text is drawn again when it arrives.
  auto picture = [&](const QSize &fit, const QString &attrs) {
    // `fit` is in device pixels and becomes part of the request; `attrs` holds the size in layout
    // pixels. Both describe the same box, so a change to one needs the other.
    const QString id = media::inlineImageUrl(src, fit).mid(int(qstrlen(PROVIDER_PREFIX)));
    auto &store = media::PictureStore::instance();
    if (!store.has(id)) {
      // The request is repeated on each drawing until the picture is there. When it arrives, the
      // store's signal reaches QML through `picturesChanged`, and the next run takes the branch
      // below.
      store.request(id);
      return QStringLiteral("<i>%1</i>").arg(esc(alt.isEmpty() ? QStringLiteral("image") : alt));
    }
    return QStringLiteral("<img src=\"image://hvpic/%1\"%2>").arg(esc(id), attrs);
  };
  if (emoticon) {
    // The width 0 leaves only the height given. A line height of 18 at ratio 1.25 asks for 23
    // device pixels (22.5 rounded up), drawn 18 high. Rounding up avoids a picture slightly
    // smaller than its place.
    const int h = qMax(1, lineHeight);
    return picture(QSize(0, int(std::ceil(h * dpr))), QStringLiteral(" height=\"%1\" align=\"middle\"").arg(h));
  }
  const QSize given(r.value(QStringLiteral("width")).toInt(), r.value(QStringLiteral("height")).toInt());
  // The size the sender gave is only a hint and may be missing, in which case `toInt` yields 0.
  // The result is the size within the limits, used for the attributes as it is and for the request
  // times the ratio.
  const QSize shown = media::inlineImageDisplaySize(given, richtext::MAX_IMAGE_WIDTH, MAX_INLINE_IMAGE_HEIGHT);
  if (shown.isValid())
    return picture(QSize(int(std::ceil(shown.width() * dpr)), int(std::ceil(shown.height() * dpr))),
                   QStringLiteral(" width=\"%1\" height=\"%2\"").arg(shown.width()).arg(shown.height()));
  // Size unknown until it loads: the store fits it into the box; drawn at its own size.
  return picture(QSize(richtext::MAX_IMAGE_WIDTH, MAX_INLINE_IMAGE_HEIGHT), QString());
}

} // namespace

// Each run gives its own piece of markup; the open link is the only state carried from one run to
// the next. The order of the checks matters: line break, hidden spoiler, mention, link, picture,
// then styled text.
QString runsToHtml(const QVariantList &runs, const InlinePalette &p, const QList<int> &revealed, int emotionSize,
                   double devicePixelRatio) {
  using Kind = richtext::InlineRun::Kind;
  namespace S = richtext::InlineStyle;
  QString out;
  // Id of the link whose anchor is open in `out`, or -1. It must change together with the written
  // tags, otherwise anchors nest or stay unclosed.
  int openLink = -1;
  auto closeLink = [&] {
    if (openLink >= 0)
      out += QStringLiteral("</a>");
    openLink = -1;
  };
  for (const QVariant &v : runs) {
    const QVariantMap r = v.toMap();
    const Kind kind = Kind(r.value(QStringLiteral("kind")).toInt());
    const int style = r.value(QStringLiteral("style")).toInt();
    const int linkId = r.value(QStringLiteral("linkId"), -1).toInt();
    const int spoiler = r.value(QStringLiteral("spoilerId"), -1).toInt();
    const QString text = r.value(QStringLiteral("text")).toString();
    // A run outside a spoiler has id -1 and is never hidden.
    const bool hidden = spoiler >= 0 && !revealed.contains(spoiler);

    // Neighbouring runs with the same link id share one anchor: "see <b>this</b>" within one link
    // gives three runs but one clickable link.
    if (linkId != openLink)
      closeLink();
    if (kind == Kind::LineBreak) {
      // The anchor ends before the break. If the link goes on after it, the next run finds
      // `openLink` at -1 and opens it again with the same href.
      closeLink();
      out += QStringLiteral("<br>");
      continue;
    }
    // This comes before mentions, links and pictures, so that none of their text, hrefs or sources
    // gets into the markup while the spoiler is closed. The spoiler's own anchor replaces the
    // link, as anchors cannot nest.
    if (hidden) {
      closeLink();
      // Solid block of the same length; the text itself is not in the markup at all.
      out += QStringLiteral("<a href=\"spoiler:%1\" style=\"text-decoration:none; background-color:%2; color:%2\">%3</a>")
                 .arg(spoiler)
                 .arg(p.spoilerBackground, QString(qMax<qsizetype>(1, text.size()), QChar(0x2588)));
      continue;
    }
    if (kind == Kind::Mention) {
      // A mention is an anchor itself, so a surrounding link has to end first.
      closeLink();
      const bool own = r.value(QStringLiteral("mentionHighlighted")).toBool();
      const QString href = r.value(QStringLiteral("href")).toString();
      // All four values go into one `arg` call, which fills the markers in a single step. With
      // chained calls, a "%2" inside the href or the name would be taken for a marker.
      out += QStringLiteral("<a href=\"%1\" style=\"text-decoration:none; background-color:%2; color:%3\">&nbsp;%4&nbsp;</a>")
                 .arg(esc(href), own ? p.ownMentionBackground : p.mentionBackground, p.mentionText,
                      esc(r.value(QStringLiteral("mentionKind")).toInt() == 0 ? QStringLiteral("@") + text : text));
      continue;
    }
    // The href comes from the first run of the link; later runs with the same id are not asked for
    // theirs. Pictures come after this step, so a linked picture is clickable.
    if (linkId >= 0 && openLink != linkId) {
      out += QStringLiteral("<a href=\"%1\" style=\"color:%2\">").arg(esc(r.value(QStringLiteral("href")).toString()), p.link);
      openLink = linkId;
    }
    if (kind == Kind::Image || kind == Kind::Emoticon) {
      out += inlineImageHtml(r, kind == Kind::Emoticon, emotionSize, devicePixelRatio);
      continue;
    }
    QString open, close;
    // Opening tags are appended and closing ones prepended, which keeps the nesting right: bold
    // and italic give "<b><i>" before the text and "</i></b>" after it.
    auto wrap = [&](const QString &o, const QString &c) {
      open += o;
      close.prepend(c);
    };
    if (style & S::Bold)
      wrap(QStringLiteral("<b>"), QStringLiteral("</b>"));
    if (style & S::Italic)
      wrap(QStringLiteral("<i>"), QStringLiteral("</i>"));
    if (style & S::Underline)
      wrap(QStringLiteral("<u>"), QStringLiteral("</u>"));
    if (style & S::Strike)
      wrap(QStringLiteral("<s>"), QStringLiteral("</s>"));
    if (style & S::Superscript)
      wrap(QStringLiteral("<sup>"), QStringLiteral("</sup>"));
    if (style & S::Subscript)
      wrap(QStringLiteral("<sub>"), QStringLiteral("</sub>"));
    // The declarations are collected into one span. Several may set the background; by the CSS
    // rule the last one counts, so a highlight goes over the sender's colour and the code
    // background over both.
    QString css;
    // Colours were validated by the sanitiser; check again since this markup is ours.
    const QString color = r.value(QStringLiteral("color")).toString();
    const QString bg = r.value(QStringLiteral("backgroundColor")).toString();
    if (richtext::isValidColor(color))
      css += QStringLiteral("color:%1;").arg(color);
    if (richtext::isValidColor(bg))
      css += QStringLiteral("background-color:%1;").arg(bg);
    if (r.value(QStringLiteral("highlighted")).toBool())
      css += QStringLiteral("background-color:%1;").arg(p.highlightBackground);
    if (style & S::Code) {
      css += QStringLiteral("background-color:%1; font-family:monospace;").arg(p.codeBackground);
    }
    if (!css.isEmpty())
      wrap(QStringLiteral("<span style=\"%1\">").arg(css), QStringLiteral("</span>"));
    // Link texts and code keep their characters, since a shortcode in a URL or a program is not
    // meant as an icon.
    const bool emotions = linkId < 0 && !(style & S::Code);
    QString body = textWithEmotions(text, p, emotionSize, emotions);
    // Breaks are put in after escaping; done before, the tag would be escaped and shown as text.
    body.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    out += open + body + close;
  }
  // The last run may have been part of a link, whose anchor is still open here.
  closeLink();
  return out;
}

// --- Code highlighting ---------------------------------------------------------------------

namespace {

// What the tokenizer needs to know of a language. The entries below are filled by position, so the
// order of the fields is part of the table.
struct Grammar {
  // Compared with exact case: Python's "None" is a keyword, "none" is not.
  QStringList keywords;
  QString lineComment;  // "//" or "#"
  bool blockComments = false;
  bool backtickStrings = false;
  // Entries that give four values keep this default. Rust turns it off, as a lifetime such as 'a
  // has no closing quote.
  bool singleQuoteStrings = true;
};

// The table is built on the first call and never changes afterwards, so the returned pointer stays
// valid for the rest of the program. An unknown language gives null.
const Grammar *grammarFor(const QString &language) {
  static const QHash<QString, Grammar> grammars = [] {
    QHash<QString, Grammar> g;
    const QStringList c = {"auto", "break", "case", "char", "const", "continue", "default", "do", "double", "else", "enum",
                           "extern", "float", "for", "goto", "if", "int", "long", "return", "short", "signed", "sizeof",
                           "static", "struct", "switch", "typedef", "union", "unsigned", "void", "volatile", "while",
                           "bool", "true", "false", "NULL"};
    QStringList cpp = c;
    cpp << QStringList{"class", "namespace", "template", "typename", "public", "private", "protected", "virtual",
                       "override", "new", "delete", "this", "nullptr", "using", "constexpr", "noexcept", "try", "catch",
                       "throw", "operator", "explicit", "friend", "inline", "mutable", "include", "define"};
    g.insert("c", {c, "//", true, false});
    g.insert("cpp", {cpp, "//", true, false});
    g.insert("c++", {cpp, "//", true, false});
    g.insert("java", {cpp + QStringList{"import", "package", "extends", "implements", "final", "interface", "null"}, "//", true, false});
    g.insert("go", {{"break", "case", "chan", "const", "continue", "default", "defer", "else", "fallthrough", "for", "func",
                     "go", "goto", "if", "import", "interface", "map", "package", "range", "return", "select", "struct",
                     "switch", "type", "var", "nil", "true", "false"},
                    "//", true, true});
    g.insert("rust", {{"as", "async", "await", "break", "const", "continue", "crate", "dyn", "else", "enum", "extern",
                       "false", "fn", "for", "if", "impl", "in", "let", "loop", "match", "mod", "move", "mut", "pub",
                       "ref", "return", "self", "Self", "static", "struct", "super", "trait", "true", "type", "unsafe",
                       "use", "where", "while"},
                      "//", true, false, false});
    const QStringList js = {"async", "await", "break", "case", "catch", "class", "const", "continue", "debugger",
                            "default", "delete", "do", "else", "export", "extends", "false", "finally", "for",
                            "function", "if", "import", "in", "instanceof", "let", "new", "null", "return", "super",
                            "switch", "this", "throw", "true", "try", "typeof", "undefined", "var", "void", "while",
                            "yield", "of", "from"};
    g.insert("javascript", {js, "//", true, true});
    g.insert("typescript", {js + QStringList{"interface", "type", "enum", "implements", "private", "public", "readonly",
                                             "as", "keyof", "namespace", "declare"},
                            "//", true, true});
    g.insert("python", {{"and", "as", "assert", "async", "await", "break", "class", "continue", "def", "del", "elif",
                         "else", "except", "False", "finally", "for", "from", "global", "if", "import", "in", "is",
                         "lambda", "None", "nonlocal", "not", "or", "pass", "raise", "return", "True", "try", "while",
                         "with", "yield"},
                        "#", false, false});
    g.insert("bash", {{"if", "then", "else", "elif", "fi", "for", "while", "do", "done", "case", "esac", "function",
                       "in", "return", "export", "local", "echo", "exit"},
                      "#", false, false});
    g.insert("json", {{"true", "false", "null"}, QString(), false, false});
    return g;
  }();
  static const QHash<QString, QString> aliases = {{"sh", "bash"}, {"shell", "bash"}, {"py", "python"},
                                                  {"h", "c"},     {"hpp", "cpp"},    {"cc", "cpp"}};
  // Lower case first, then the alias: "PY" becomes "py" and then "python". A name without an alias
  // is looked up as it is.
  const QString l = aliases.value(language.toLower(), language.toLower());
  auto it = grammars.constFind(l);
  return it == grammars.constEnd() ? nullptr : &*it;
}

} // namespace

bool hasGrammar(const QString &language) { return grammarFor(language) != nullptr; }

// One pass from left to right. Each branch takes the text from `i` to its end `e` and moves `i`
// past it, so no character is lost or doubled and the loop ends.
QList<CodeToken> tokenizeCode(const QString &code, const QString &language) {
  const Grammar *g = grammarFor(language);
  if (!g)
    return {CodeToken{TokenKind::Plain, code}};
  QList<CodeToken> out;
  // Neighbours of the same kind are joined, so "==" is one Operator token although its characters
  // are pushed singly. It also puts the two halves of a surrogate pair back together.
  auto push = [&](TokenKind k, const QString &text) {
    if (text.isEmpty())
      return;
    if (!out.isEmpty() && out.last().kind == k)
      out.last().text += text;
    else
      out.append({k, text});
  };
  const qsizetype n = code.size();
  qsizetype i = 0;
  // An empty prefix matches everywhere; without the check a grammar with no line comment, such as
  // json, would turn the whole text into comments.
  auto startsWith = [&](const QString &s) { return !s.isEmpty() && QStringView(code).mid(i).startsWith(s); };
  while (i < n) {
    const QChar ch = code[i];
    if (startsWith(g->lineComment)) {
      // The line break stays outside the comment and is pushed as Plain in the next round.
      qsizetype e = code.indexOf(QLatin1Char('\n'), i);
      if (e < 0)
        e = n;
      push(TokenKind::Comment, code.mid(i, e - i));
      i = e;
    } else if (g->blockComments && startsWith(QStringLiteral("/*"))) {
      qsizetype e = code.indexOf(QStringLiteral("*/"), i + 2);
      e = e < 0 ? n : e + 2;
      push(TokenKind::Comment, code.mid(i, e - i));
      i = e;
    } else if (ch == QLatin1Char('"') || (ch == QLatin1Char('\'') && g->singleQuoteStrings) ||
               (ch == QLatin1Char('`') && g->backtickStrings)) {
      qsizetype e = i + 1;
      // A backslash skips the character after it, so the quote in "a\"b" does not end the string.
      // An unescaped line break does end it, except between backticks, which may span lines.
      while (e < n && code[e] != ch) {
        if (code[e] == QLatin1Char('\\'))
          ++e;
        else if (code[e] == QLatin1Char('\n') && ch != QLatin1Char('`'))
          break;
        ++e;
      }
      // Takes in the character the loop stopped at. A backslash as the last character moves `e`
      // past the end, and the limit brings it back to `n`.
      e = std::min(n, e + 1);
      push(TokenKind::String, code.mid(i, e - i));
      i = e;
    } else if (ch.isDigit()) {
      qsizetype e = i;
      // Letters, dots and underscores belong to the number, which covers forms like 0xFF, 1.5f and
      // 1_000. A leading minus is a separate Operator.
      while (e < n && (code[e].isLetterOrNumber() || code[e] == QLatin1Char('.') || code[e] == QLatin1Char('_')))
        ++e;
      push(TokenKind::Number, code.mid(i, e - i));
      i = e;
    } else if (ch.isLetter() || ch == QLatin1Char('_')) {
      qsizetype e = i;
      while (e < n && (code[e].isLetterOrNumber() || code[e] == QLatin1Char('_')))
        ++e;
      const QString word = code.mid(i, e - i);
      // Looks past spaces for a bracket without consuming them, so "foo (x)" still marks foo as a
      // Function. Keywords are tested first, so "if (" stays a Keyword.
      qsizetype k = e;
      while (k < n && code[k] == QLatin1Char(' '))
        ++k;
      if (g->keywords.contains(word))
        push(TokenKind::Keyword, word);
      else if (k < n && code[k] == QLatin1Char('('))
        push(TokenKind::Function, word);
      else
        push(TokenKind::Plain, word);
      i = e;
    } else if (QStringLiteral("{}[]();,.:").contains(ch)) {
      push(TokenKind::Punctuation, QString(ch));
      ++i;
    } else if (QStringLiteral("+-*/%=<>!&|^~?").contains(ch)) {
      push(TokenKind::Operator, QString(ch));
      ++i;
    } else {
      push(TokenKind::Plain, QString(ch));
      ++i;
    }
  }
  return out;
}

QString tokenColor(TokenKind kind, bool dark) {
  switch (kind) {
  case TokenKind::Comment: return dark ? QStringLiteral("#8292a2") : QStringLiteral("#0f4777");
  case TokenKind::Punctuation: return dark ? QStringLiteral("#f8f8f2") : QStringLiteral("#6d5050");
  case TokenKind::Property: return dark ? QStringLiteral("#f92672") : QStringLiteral("#9b1144");
  case TokenKind::Number: return dark ? QStringLiteral("#ae81ff") : QStringLiteral("#4816a3");
  case TokenKind::String: return dark ? QStringLiteral("#a6e22e") : QStringLiteral("#659604");
  case TokenKind::Operator: return dark ? QStringLiteral("#f8f8f2") : QStringLiteral("#2a2a2a");
  case TokenKind::Function: return dark ? QStringLiteral("#e6db74") : QStringLiteral("#7e6d00");
  case TokenKind::Keyword: return dark ? QStringLiteral("#66d9ef") : QStringLiteral("#00829f");
  case TokenKind::Regex: return dark ? QStringLiteral("#fd971f") : QStringLiteral("#9b6426");
  // No colour of its own: `highlightCodeHtml` then writes the text without a span.
  case TokenKind::Plain: break;
  }
  return {};
}

QString highlightCodeHtml(const QString &code, const QString &language, bool dark) {
  QString out;
  for (const CodeToken &t : tokenizeCode(code, language)) {
    const QString c = tokenColor(t.kind, dark);
    // Escaping is done per token, after the split; the tokenizer must see the raw code, or the
    // "&lt;" of an escaped "<" would be cut into pieces.
    const QString text = esc(t.text);
    out += c.isEmpty() ? text : QStringLiteral("<span style=\"color:%1\">%2</span>").arg(c, text);
  }
  // `white-space:pre` keeps the indentation and line breaks, which rich text would otherwise fold
  // into single spaces.
  return QStringLiteral("<div style=\"white-space:pre\">") + out + QStringLiteral("</div>");
}

TimelineText::TimelineText(QObject *parent) : QObject(parent) {
  // Signal to signal: each arrival in the shared store tells QML to read `pictureRevision` again,
  // and bindings that pass it to `runsHtml` run once more.
  connect(&media::PictureStore::instance(), &media::PictureStore::pictureReady, this, &TimelineText::picturesChanged);
}

int TimelineText::pictureRevision() const { return media::PictureStore::instance().revision(); }

// The last argument has no name because its value is not used; passing it is what makes the
// binding depend on it. A palette key that is missing gives an empty string.
QString TimelineText::runsHtml(const QVariantList &runs, const QVariantMap &m, const QVariantList &revealed,
                               int emotionSize, int) const {
  InlinePalette p;
  auto s = [&](const char *k) { return m.value(QString::fromLatin1(k)).toString(); };
  p.text = s("text");
  p.link = s("link");
  p.codeBackground = s("codeBackground");
  p.mentionBackground = s("mentionBackground");
  p.mentionText = s("mentionText");
  p.ownMentionBackground = s("ownMentionBackground");
  p.highlightBackground = s("highlightBackground");
  p.spoilerBackground = s("spoilerBackground");
  p.emotionColor = s("emotionColor");
  QList<int> rev;
  for (const QVariant &v : revealed)
    rev.append(v.toInt());
  // The window's screen is not known here; the largest ratio of any screen keeps pictures sharp.
  return runsToHtml(runs, p, rev, emotionSize, qGuiApp ? qGuiApp->devicePixelRatio() : 1.0);
}

QString TimelineText::codeHtml(const QString &code, const QString &language, bool dark) const {
  return highlightCodeHtml(code, language, dark);
}

void TimelineText::copyText(const QString &text) const {
  // Does nothing when the application has no clipboard to offer.
  if (auto *cb = QGuiApplication::clipboard())
    cb->setText(text);
}

LinkTarget classifyLink(const QString &href) {
  LinkTarget t;
  const QString h = href.trimmed();
  // Permalinks are tested first, since they may also be ordinary web links and would otherwise go
  // to the browser. Decoding comes before parsing, so an id written with "%40" is read with its
  // "@".
  if (auto m = richtext::parseMention(QUrl::fromPercentEncoding(h.toUtf8()))) {
    t.destination = LinkDestination::InApp;
    t.mention = std::move(m);
    return t;
  }
  // A refused link keeps the default destination, Nowhere. The check sees the link as written, not
  // the decoded form.
  if (!richtext::isAllowedHref(h))
    return t;
  // A relative link has no page behind it here; the service's own sites open like any other.
  if (QUrl(h).scheme().isEmpty())
    return t;
  t.destination = LinkDestination::Browser;
  return t;
}

QVariantMap mentionToVariant(const richtext::MentionRef &ref) {
  using richtext::MentionKind;
  // Whatever is neither a user nor a room is reported as an event.
  const QString kind = ref.kind == MentionKind::User   ? QStringLiteral("user")
                       : ref.kind == MentionKind::Room ? QStringLiteral("room")
                                                       : QStringLiteral("event");
  return {{QStringLiteral("kind"), kind},
          {QStringLiteral("userId"), ref.userId},
          {QStringLiteral("roomIdOrAlias"), ref.roomIdOrAlias},
          {QStringLiteral("eventId"), ref.eventId},
          {QStringLiteral("viaServers"), ref.viaServers}};
}

bool TimelineText::openLink(const QString &href) {
  const LinkTarget t = classifyLink(href);
  switch (t.destination) {
  case LinkDestination::InApp:
    // `classifyLink` sets InApp only together with the mention, so the optional holds a value
    // here.
    emit internalLinkRequested(mentionToVariant(*t.mention));
    return true;
  case LinkDestination::Browser:
    // Trimmed again, because `classifyLink` judged a trimmed copy. The answer is the system's own:
    // false when it could not hand the link over.
    return QDesktopServices::openUrl(QUrl(href.trimmed()));
  case LinkDestination::Nowhere:
    break;
  }
  return false;
}

QVariantList TimelineText::emotions() const {
  QVariantList out;
  for (const HVEmotion &e : hvEmotions())
    out.append(QVariantMap{{QStringLiteral("id"), e.id}, {QStringLiteral("emoji"), e.emoji}, {QStringLiteral("labelKey"), e.labelKey},
                          {QStringLiteral("shortcode"), e.shortcode}});
  return out;
}

} // namespace hv::timeline
