// The parts of a row that take work to build: system texts, call status, poll state, the reply
// quote, the typing line and the block tree of a body for the QML renderer. Built only for rows
// that a view asks for.
#pragma once

#include "features/timeline/feed.h"

#include <QRegularExpression>
#include <QVariantList>
#include <QVariantMap>

namespace hv::richtext {
struct FormattedBody;
struct MentionContext;
} // namespace hv::richtext

namespace hv::timeline {

// The localpart of a full user ID ("@anna:example.org" -> "anna"); other names unchanged,
// "Unknown" for an empty one.
QString shortName(const QString &name);

struct SystemText {
  QString text; // empty: no row
  QString icon;
};
// `isDirect`: the room counts as a direct chat.
SystemText systemEventText(const QJsonObject &event, const matrix::Room *room, bool isDirect);

struct CallStatus {
  QString title;
  QString status;
  QString kindIcon;      // "video" or "phone"
  QString directionIcon; // "phone-missed", "phone-outgoing", "phone-incoming"
  bool missed = false;   // drawn in the missed colour
  bool outgoing = false;
};
CallStatus callStatus(const QJsonObject &invite, const CallSummary &summary, const QString &ownUserId);
// "m:ss", or "h:mm:ss" from one hour on; never negative.
QString formatCallDuration(qint64 ms);

// Question, answers (id, text, count, percent, mine), total, voted, footer.
QVariantMap pollContent(const QJsonObject &pollStart, const QHash<QString, QSet<QString>> &votes, const QString &ownUserId);

// The quote of a reply: {found, sender, snippet}; empty map when the event replies to nothing.
QVariantMap replyQuote(const QJsonObject &event, const matrix::Room *room);

// Typing line for the given names (others than the user).
QString typingText(const QStringList &names);

// The block tree as QML reads it (lists of maps; see formatted_body.h for the shapes).
// Mentions are resolved to their pill text with `ctx` (may be null: nothing known).
QVariantList blocksToVariant(const richtext::FormattedBody &body, const richtext::MentionContext *ctx);
// Marks the in-chat search's matches in an already built body: text runs outside code and links
// are split at the matches, which come out highlighted (as building with a highlight would).
void markSearchMatches(richtext::FormattedBody &body, const QRegularExpression &pattern);

// HH:mm, 24-hour, local time.
QString timeText(qint64 ts);

} // namespace hv::timeline
