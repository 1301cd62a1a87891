/*
 * Holds the decisions and JSON building behind the message actions as free functions without state
 * or network access. Callers pass in room content and user input and get back a verdict, a list,
 * an event content or a position. The poll functions share one idea of a blank option, text that
 * is empty after trimming, so the completeness check and the content that is sent agree.
 * Forwarding either copies a media content or builds a new quoted text message.
 */
#include "features/actions/action_rules.h"

#include <QJsonArray>
#include <QUuid>

#include <algorithm>

namespace hv::actions {

namespace {
// A level counts only when it is a JSON number; a missing key or a string such as "50" gives the
// fallback.
int levelOr(const QJsonObject &o, const QString &key, int fallback) {
  const QJsonValue v = o.value(key);
  return v.isDouble() ? v.toInt() : fallback;
}
} // namespace

// Without power levels anyone may pin, whereas canRedactWith refuses other people's messages in
// that case.
bool canPinWith(const std::optional<QJsonObject> &powerLevels, int userLevel) {
  if (!powerLevels)
    return true;
  const QJsonObject events = powerLevels->value(QLatin1String("events")).toObject();
  // The entry for the pin event wins over state_default, which wins over 50. With no entry and a
  // state_default of 0, a user at level 0 may pin.
  const int needed = events.value(QLatin1String("m.room.pinned_events")).isDouble()
                         ? events.value(QLatin1String("m.room.pinned_events")).toInt()
                         : levelOr(*powerLevels, QStringLiteral("state_default"), 50);
  return userLevel >= needed;
}

bool canRedactWith(bool isOwn, const std::optional<QJsonObject> &powerLevels, int userLevel) {
  if (isOwn)
    return true;
  if (!powerLevels)
    return false;
  return userLevel >= levelOr(*powerLevels, QStringLiteral("redact"), 50);
}

QStringList pinnedEventIdsOf(const QJsonObject &content) {
  const QJsonValue v = content.value(QLatin1String("pinned"));
  QStringList out;
  if (!v.isArray())
    return out;
  for (const QJsonValue &id : v.toArray())
    if (id.isString() && !id.toString().isEmpty())
      out << id.toString();
  return out;
}

QStringList togglePinned(const QStringList &pinned, const QString &eventId) {
  QStringList out = pinned;
  // removeAll also clears duplicates, so one toggle is enough to unpin an ID that the list holds
  // twice.
  if (out.contains(eventId))
    out.removeAll(eventId);
  else
    out << eventId;
  return out;
}

QString newPollOptionId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

bool pollIsComplete(const QString &question, const QList<PollOption> &options) {
  if (question.trimmed().isEmpty())
    return false;
  // Blank options are not counted: "A", "" and "B" make two and pass, "A" and "" make one and do
  // not.
  return std::count_if(options.begin(), options.end(), [](const PollOption &o) { return !o.text.trimmed().isEmpty(); }) >=
         MIN_POLL_OPTIONS;
}

QJsonObject pollStartContent(const QString &question, const QList<PollOption> &options, bool hideResults) {
  const QString q = question.trimmed();
  QJsonArray answers;
  QStringList lines{QStringLiteral("Poll: ") + q};
  for (const PollOption &o : options) {
    const QString text = o.text.trimmed();
    if (text.isEmpty())
      continue;
    answers.append(QJsonObject{{QStringLiteral("id"), o.id}, {QStringLiteral("org.matrix.msc1767.text"), text}});
    // The number is the size of answers after the append, so skipped blanks leave no gap: "A", "",
    // "B" become "1. A" and "2. B".
    lines << QString::number(answers.size()) + QStringLiteral(". ") + text;
  }
  const QJsonObject start{
      {QStringLiteral("question"), QJsonObject{{QStringLiteral("org.matrix.msc1767.text"), q}}},
      {QStringLiteral("kind"), hideResults ? QStringLiteral("org.matrix.msc3381.poll.undisclosed")
                                           : QStringLiteral("org.matrix.msc3381.poll.disclosed")},
      {QStringLiteral("max_selections"), 1},
      {QStringLiteral("answers"), answers}};
  // The plain-text rendering sits beside the poll for clients that cannot show polls.
  return QJsonObject{{QString::fromLatin1(POLL_START), start},
                     {QStringLiteral("org.matrix.msc1767.text"), lines.join(QLatin1Char('\n'))}};
}

QJsonObject pollResponseContent(const QString &pollEventId, const QString &answerId) {
  return QJsonObject{
      {QStringLiteral("m.relates_to"),
       QJsonObject{{QStringLiteral("rel_type"), QStringLiteral("m.reference")}, {QStringLiteral("event_id"), pollEventId}}},
      {QString::fromLatin1(POLL_RESPONSE), QJsonObject{{QStringLiteral("answers"), QJsonArray{answerId}}}}};
}

QJsonObject pollEndContent(const QString &pollEventId, const QString &topAnswerText) {
  QString text = QStringLiteral("The poll has ended.");
  if (!topAnswerText.isEmpty())
    text += QStringLiteral(" Top answer: ") + topAnswerText;
  return QJsonObject{
      {QStringLiteral("m.relates_to"),
       QJsonObject{{QStringLiteral("rel_type"), QStringLiteral("m.reference")}, {QStringLiteral("event_id"), pollEventId}}},
      {QString::fromLatin1(POLL_END), QJsonObject{}},
      {QStringLiteral("org.matrix.msc1767.text"), text},
      {QStringLiteral("body"), text}};
}

namespace {
// & < > " ' as &amp; &lt; &gt; &quot; &#039;
QString escapeHtml(const QString &text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    // Each character is replaced in a single pass, so the ampersand of an inserted entity is not
    // escaped again: "a<b" becomes "a&lt;b".
    switch (c.unicode()) {
    case '&': out += QLatin1String("&amp;"); break;
    case '<': out += QLatin1String("&lt;"); break;
    case '>': out += QLatin1String("&gt;"); break;
    case '"': out += QLatin1String("&quot;"); break;
    case '\'': out += QLatin1String("&#039;"); break;
    default: out += c;
    }
  }
  return out;
}
} // namespace

bool isMediaMsgtype(const QString &msgtype) {
  return msgtype == QLatin1String("m.file") || msgtype == QLatin1String("m.image") ||
         msgtype == QLatin1String("m.video") || msgtype == QLatin1String("m.audio");
}

QJsonObject forwardContent(const QJsonObject &content, const QString &shownBody, const ForwardSource &source) {
  const QJsonObject meta{{QStringLiteral("from_room"), source.roomId},
                         {QStringLiteral("event_id"), source.eventId},
                         {QStringLiteral("sender_id"), source.senderId},
                         {QStringLiteral("sender_name"), source.senderName}};
  if (isMediaMsgtype(content.value(QLatin1String("msgtype")).toString())) {
    // The same file (plain URL or encrypted file with its key): nothing is uploaded again.
    QJsonObject copy = content;
    // The relation refers to an event of the source room and would have no target in the room the
    // copy goes to.
    copy.remove(QStringLiteral("m.relates_to"));
    copy.remove(QStringLiteral("m.new_content"));
    copy.insert(QStringLiteral("hv.forwarded"), meta);
    return copy;
  }
  const QString head = QStringLiteral("Forwarded from ") + source.senderName;
  // Both the sender's name and the text are escaped before they go into the HTML, since either may
  // contain markup; the plain body carries them unescaped.
  return QJsonObject{
      {QStringLiteral("msgtype"), QStringLiteral("m.text")},
      {QStringLiteral("body"), head + QStringLiteral(":\n") + shownBody},
      {QStringLiteral("format"), QStringLiteral("org.matrix.custom.html")},
      {QStringLiteral("formatted_body"), QStringLiteral("<blockquote><strong>") + escapeHtml(head) +
                                             QStringLiteral("</strong><br>") + escapeHtml(shownBody) +
                                             QStringLiteral("</blockquote>")},
      {QStringLiteral("hv.forwarded"), meta}};
}

QString eventPermalink(const QString &linkBase, const QString &roomId, const QString &eventId) {
  QString base = linkBase;
  // All trailing slashes go, so a base that ends in "//" still yields a single separator.
  while (base.endsWith(QLatin1Char('/')))
    base.chop(1);
  return base + QLatin1Char('/') + roomId + QLatin1Char('/') + eventId;
}

// Five entries give 52 + 200 + 8 = 260.
int menuEstimatedHeight(int itemCount) { return 52 + 40 * itemCount + 8; }

QPointF menuPlacement(QPointF pointer, QSizeF window, int itemCount) {
  const qreal h = menuEstimatedHeight(itemCount);
  // The outer max applies last, so the margin wins when the window is too small. In a window 800
  // wide a pointer at 700 gives 800 - 220 - 8 = 572; in one 200 wide the limit is -28 and x
  // becomes 8.
  const qreal x = std::max<qreal>(MENU_MARGIN, std::min<qreal>(pointer.x(), window.width() - MENU_WIDTH - MENU_MARGIN));
  const qreal y = std::max<qreal>(MENU_MARGIN, std::min<qreal>(pointer.y(), window.height() - h - MENU_MARGIN));
  return {x, y};
}

} // namespace hv::actions
