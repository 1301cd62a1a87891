/*
 * Picks one event from a room's timeline and turns it into a kind and a line of text. A caller
 * takes the item from findLatestPreviewableEvent and hands it, null or not, to the pointer
 * overload of getRoomPreviewInfo, which unpacks it for the overload that works on the event's
 * JSON. That one is a chain of cases in which the first match wins, with plain message text as the
 * last resort. Nothing is stored between calls.
 */
#include "features/rooms/preview.h"

#include "matrix/events.h"
#include "matrix/room.h"

#include <QSet>

namespace hv::rooms {

QString englishText(const QString &, const QString &fallback) { return fallback; }

// The result points at the timeline's own element, not at a copy, so use it before the timeline
// changes.
const matrix::TimelineItem *findLatestPreviewableEvent(const matrix::Room &room) {
  static const QSet<QString> types{QStringLiteral("m.room.message"), QStringLiteral("m.room.encrypted"),
                                   QStringLiteral("m.sticker"), QStringLiteral("org.matrix.msc3381.poll.start"),
                                   QStringLiteral("m.call.invite")};
  const auto &tl = room.timeline();
  for (auto it = tl.crbegin(); it != tl.crend(); ++it) {
    const QJsonObject &e = it->event;
    if (!types.contains(matrix::eventType(e)) || matrix::isRedacted(e))
      continue;
    // An edit is itself an m.room.message, so the type set alone would let it through; skipping it
    // moves the walk on to an older event.
    const QString rel = matrix::relationOf(e).relType;
    // Thread replies live in their thread, not in the conversation the list previews.
    if (rel == QLatin1String("m.replace") || rel == QLatin1String("m.annotation") || rel == QLatin1String("m.thread"))
      continue;
    return &*it;
  }
  return nullptr;
}

// A quote must open the body: "> a\n> b\n\nok" splits into four lines, i passes the two quoted
// ones and the blank one, and "ok" is left.
QString stripReplyFallbackText(const QString &body) {
  if (!body.startsWith(QLatin1String("> ")) && !body.startsWith(QLatin1String(">\n")))
    return body;
  const QStringList lines = body.split(QLatin1Char('\n'));
  int i = 0;
  // This test is looser than the one at the top: once inside the quote, a line such as ">text"
  // counts too.
  while (i < lines.size() && lines[i].startsWith(QLatin1Char('>')))
    ++i;
  if (i < lines.size() && lines[i].isEmpty())
    ++i;
  return lines.mid(i).join(QLatin1Char('\n'));
}

RoomPreviewInfo getRoomPreviewInfo(const QJsonObject &event, bool decryptionFailed, const Translator &trIn) {
  // Calling an empty std::function throws, so a missing translator is replaced by the English
  // texts.
  const Translator tr = trIn ? trIn : Translator(englishText);
  RoomPreviewInfo p;
  // The defaults stand here: type "text" with an empty text.
  if (event.isEmpty())
    return p;
  const QString type = matrix::eventType(event);
  const QJsonObject c = matrix::eventContent(event);
  const QString msgtype = c.value(QLatin1String("msgtype")).toString();
  // Tested before the event type, because an event that failed to decrypt may still be
  // m.room.encrypted and would otherwise read "Encrypted message".
  if (msgtype == QLatin1String("m.bad.encrypted") || decryptionFailed) {
    p.text = tr(QStringLiteral("chat_preview.decrypt_failed"), QStringLiteral("Unable to decrypt message"));
  } else if (type == QLatin1String("m.room.encrypted") && msgtype.isEmpty()) {
    p.text = tr(QStringLiteral("chat_preview.encrypted"), QStringLiteral("Encrypted message"));
  } else if (type == QLatin1String("m.call.invite")) {
    p.type = QStringLiteral("call");
    const QString sdp = c.value(QLatin1String("offer")).toObject().value(QLatin1String("sdp")).toString();
    // An SDP offer has an "m=video" line only when it carries video; a missing offer gives an
    // empty string and so counts as a voice call.
    p.text = sdp.contains(QLatin1String("m=video")) ? tr(QStringLiteral("calls.video_call"), QStringLiteral("Video call"))
                                                    : tr(QStringLiteral("calls.voice_call"), QStringLiteral("Voice call"));
  } else if (type == QLatin1String("org.matrix.msc3381.poll.start")) {
    p.type = QStringLiteral("poll");
    p.text = tr(QStringLiteral("chat_preview.poll"), QStringLiteral("Poll"));
    const QJsonObject poll = c.value(QLatin1String("org.matrix.msc3381.poll.start")).toObject();
    const QJsonValue q = poll.value(QLatin1String("question")).toObject().value(QLatin1String("org.matrix.msc1767.text"));
    if (q.isString() && !q.toString().isEmpty())
      p.text += QStringLiteral(": ") + q.toString();
  } else if (msgtype == QLatin1String("m.audio")) {
    // Only the presence of the key matters; its value is not read.
    const bool voice = c.contains(QLatin1String("org.matrix.msc3245.voice"));
    p.type = voice ? QStringLiteral("voice") : QStringLiteral("audio");
    p.text = voice ? tr(QStringLiteral("chat_preview.voice"), QStringLiteral("Voice message"))
                   : tr(QStringLiteral("chat_preview.audio"), QStringLiteral("Audio"));
  } else if (msgtype == QLatin1String("m.image")) {
    p.type = QStringLiteral("image");
    p.text = tr(QStringLiteral("chat_preview.photo"), QStringLiteral("Photo"));
  } else if (msgtype == QLatin1String("m.video")) {
    p.type = QStringLiteral("video");
    p.text = tr(QStringLiteral("chat_preview.video"), QStringLiteral("Video"));
  } else if (msgtype == QLatin1String("m.file")) {
    p.type = QStringLiteral("file");
    const QString body = c.value(QLatin1String("body")).toString();
    p.text = body.isEmpty() ? tr(QStringLiteral("chat_preview.file"), QStringLiteral("File")) : body;
  } else if (type == QLatin1String("m.sticker")) {
    p.type = QStringLiteral("sticker");
    p.text = tr(QStringLiteral("chat_preview.sticker"), QStringLiteral("Sticker"));
  } else if (msgtype == QLatin1String("m.location")) {
    p.type = QStringLiteral("location");
    p.text = tr(QStringLiteral("chat_preview.location"), QStringLiteral("Location"));
  } else {
    // Whatever matched no case above keeps the type "text"; a missing body gives an empty text.
    p.text = stripReplyFallbackText(c.value(QLatin1String("body")).toString());
  }
  return p;
}

RoomPreviewInfo getRoomPreviewInfo(const matrix::TimelineItem *item, const Translator &tr) {
  if (!item)
    return {};
  return getRoomPreviewInfo(item->event, !item->decryptionFailure.isEmpty(), tr);
}

} // namespace hv::rooms
