// Turns the inline runs of one block (already sanitised and modelled) into the small rich-text
// subset a QML text item draws. Every text is escaped here; only markup we write ourselves
// reaches the text item. Also the built-in code highlighter (a few languages, token colours of
// both themes), run only when a code block is drawn.
#pragma once

#include "features/richtext/permalink.h"

#include <QObject>
#include <QVariantList>
#include <QVariantMap>

namespace hv::timeline {

struct InlinePalette {
  QString text;
  QString link;
  QString codeBackground;
  QString mentionBackground;
  QString mentionText;
  QString ownMentionBackground;
  QString highlightBackground;
  QString spoilerBackground;
  QString emotionColor;
};

// Spoiler runs whose id is not in `revealed` are drawn as solid blocks and link to
// "spoiler:<id>" so a click can toggle them; links keep their (already allowed) href. Pictures
// (mxc:// images and emoticons) load through the "hvmxc" image provider at the drawn size times
// `devicePixelRatio`; emoticons are `emotionSize` high, like the emotion icons.
QString runsToHtml(const QVariantList &runs, const InlinePalette &palette, const QList<int> &revealed, int emotionSize = 18,
                   double devicePixelRatio = 1.0);
// Inline images are at most this high (and richtext::MAX_IMAGE_WIDTH wide).
inline constexpr int MAX_INLINE_IMAGE_HEIGHT = 400;

enum class TokenKind { Plain, Comment, Punctuation, Property, Number, String, Operator, Function, Keyword, Regex };
struct CodeToken {
  TokenKind kind = TokenKind::Plain;
  QString text;
  bool operator==(const CodeToken &) const = default;
};
// Languages with a grammar: c, cpp, rust, javascript, typescript, python, json, bash, go, java.
bool hasGrammar(const QString &language);
// Tokens covering `code` exactly; one Plain token for a language without a grammar.
QList<CodeToken> tokenizeCode(const QString &code, const QString &language);
QString tokenColor(TokenKind kind, bool dark); // empty for Plain
QString highlightCodeHtml(const QString &code, const QString &language, bool dark);

// Where a clicked link in a message leads: a permalink (of our own link host or the public form)
// to a user, room or event opens inside the program; a relative link has no page to show here
// and does nothing; anything else opens in the system browser when its scheme is allowed.
enum class LinkDestination { InApp, Nowhere, Browser };
struct LinkTarget {
  LinkDestination destination = LinkDestination::Nowhere;
  std::optional<richtext::MentionRef> mention; // InApp
};
LinkTarget classifyLink(const QString &href);
// The permalink as QML reads it: kind "user", "room" or "event", userId, roomIdOrAlias, eventId,
// viaServers.
QVariantMap mentionToVariant(const richtext::MentionRef &ref);

// QML access (singleton "TimelineText").
class TimelineText : public QObject {
  Q_OBJECT
  // Grows when a picture of a formatted message arrives; runsHtml bindings pass it in so that
  // they draw again with the picture.
  Q_PROPERTY(int pictureRevision READ pictureRevision NOTIFY picturesChanged)
public:
  explicit TimelineText(QObject *parent = nullptr);
  int pictureRevision() const;
  // palette keys as in InlinePalette; `pictureRevision` is only read as a binding dependency.
  Q_INVOKABLE QString runsHtml(const QVariantList &runs, const QVariantMap &palette, const QVariantList &revealed,
                               int emotionSize = 18, int pictureRevision = 0) const;
  Q_INVOKABLE QString codeHtml(const QString &code, const QString &language, bool dark) const;
  Q_INVOKABLE void copyText(const QString &text) const;
  // Follows a clicked link: permalinks go to `internalLinkRequested` (the main screen opens
  // them), other allowed links to the system browser; false when nothing happened.
  Q_INVOKABLE bool openLink(const QString &href);
  // The fixed emotion set in bar order: id, emoji, labelKey.
  Q_INVOKABLE QVariantList emotions() const;

signals:
  void picturesChanged();
  void internalLinkRequested(const QVariantMap &target);
};

} // namespace hv::timeline
