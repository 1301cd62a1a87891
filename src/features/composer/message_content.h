// The event content the composer sends: text with emotion shortcodes replaced, Markdown turned
// into formatted HTML, and rich replies with their relation and fallback.
#pragma once

#include "core/result.h"
#include "matrix/send_queue.h"

#include <QJsonObject>
#include <QString>
#include <optional>

namespace hv::composer {

// The event being replied to.
struct ReplyTarget {
  QString eventId;
  QString sender;
  QString body; // its `body`, or ""
};

// ":agree:" and the seven other emotion shortcodes become their emoji; other colon words stay.
QString convertShortcodesToEmoji(const QString &text);

// HTML for Markdown in `text`, or nothing when the text has no formatting (then it is sent
// plain). Raw HTML in the text is never passed through; links keep only allowed targets.
std::optional<QString> markdownToHtml(const QString &text);

// The m.text content for `text` (already trimmed and converted). `linkBase` is the
// link-redirector base URL for the reply fallback's links.
QJsonObject buildTextContent(const QString &text, const std::optional<ReplyTarget> &reply, const QString &roomId,
                             const QString &linkBase, bool markdown = true);

// The event ID of a send answer (the send queue checks every answer with it).
using matrix::getConfirmedEventId;

} // namespace hv::composer
