/*
 * Turns Matrix events and parsed message bodies into display-ready values: translated sentences
 * with icon names, call states, and nested QVariant maps and lists. The event functions read raw
 * JSON, take names from the room where one is given, and fall back step by step when a field or
 * the room is absent. Formatted bodies take another path: search marking edits the parsed block
 * tree in place, then the conversion walks the same tree and copies runs, lists, tables and code
 * into maps. Marking therefore has to precede conversion for highlights to show. No state is kept
 * between calls.
 */
#include "features/timeline/row_content.h"

#include "core/display_text.h"
#include "core/i18n.h"
#include "features/richtext/formatted_body.h"
#include "features/richtext/text_utils.h"
#include "matrix/events.h"
#include "matrix/ids.h"

#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>
#include <cmath>

namespace hv::timeline {

using namespace matrix;
using i18n::t;

// A full user ID is cut to its localpart, an empty name becomes the translated "Unknown", and
// other text passes through unchanged. Callers can thus hand in either a display name or an ID.
QString shortName(const QString &name) {
  if (const auto id = ids::parseUserId(name))
    return id->localpart;
  if (name.isEmpty())
    return t(QStringLiteral("common.unknown"), "Unknown");
  return name;
}

// Formats in the machine's local time zone, on a 24-hour clock with leading zeros.
QString timeText(qint64 ts) { return QDateTime::fromMSecsSinceEpoch(ts).toString(QStringLiteral("HH:mm")); }

namespace {

// Gives an empty string for a null room, an empty ID or a member without a display name; the
// callers take that as the signal to use their next fallback.
QString memberName(const Room *room, const QString &userId) {
  if (!room || userId.isEmpty())
    return {};
  const QString dn = room->memberDisplayName(userId);
  return dn.isEmpty() ? QString() : dn;
}

// Tries the room's member name first, then the displayname inside the event, then the ID itself,
// which shortName cuts to its localpart. The second step helps when the room has no name for the
// target.
QString targetName(const QJsonObject &event, const Room *room, const QString &target) {
  QString n = memberName(room, target);
  if (n.isEmpty())
    n = eventContent(event).value(QLatin1String("displayname")).toString();
  if (n.isEmpty())
    n = target;
  // Names inside sentences ("… joined"): isolated, so a right-to-left name keeps to itself.
  return text::displayName(shortName(n));
}

QString senderName(const Room *room, const QString &sender) {
  const QString n = memberName(room, sender);
  return text::displayName(shortName(n.isEmpty() ? sender : n));
}

QVariantMap vm(std::initializer_list<std::pair<QString, QVariant>> l) {
  QVariantMap m;
  for (const auto &[k, v] : l)
    m.insert(k, v);
  return m;
}

} // namespace

// Builds the sentence and icon for a notice or a state event. Product notices are tested first,
// whatever their event type; after that the type decides. Event types without a branch here give
// an empty SystemText, as does a membership event whose target can't be told.
SystemText systemEventText(const QJsonObject &event, const Room *room, bool isDirect) {
  const QString type = eventType(event);
  const QJsonObject c = eventContent(event);
  const QString sender = eventSender(event);
  const QString sName = senderName(room, sender);
  // Picks between the direct-chat and the group wording of the same event.
  auto pick = [&](const char *dm, const char *group) { return QString::fromLatin1(isDirect ? dm : group); };

  if (isProductNotice(event)) {
    if (c.contains(QLatin1String("halvion.delete_all_notice"))) {
      // The count inside the notice object wins; the top-level deleted_count is only the default
      // handed to toInt, and 0 is the last resort. With 5 inside and 3 outside, the text says 5.
      const int n = c.value(QLatin1String("halvion.delete_all_notice")).toObject().value(QLatin1String("deleted_count")).toInt(
          c.value(QLatin1String("deleted_count")).toInt(0));
      return {t(QStringLiteral("room.deleted_messages"), QString(), {{QStringLiteral("name"), sName}, {QStringLiteral("count"), n}}),
              QStringLiteral("trash-2")};
    }
    // The notice may be an object holding the action, or another value with the action beside it
    // in the content; both shapes are read. An action other than "enabled" gives the disabled
    // text.
    const QJsonValue ad = c.value(QLatin1String("halvion.auto_delete_notice"));
    const QString action = ad.isObject() ? ad.toObject().value(QLatin1String("action")).toString()
                                         : c.value(QLatin1String("action")).toString();
    return {t(action == QLatin1String("enabled") ? QStringLiteral("room.enabled_auto_delete") : QStringLiteral("room.disabled_auto_delete"),
              QString(), {{QStringLiteral("name"), sName}}),
            QStringLiteral("trash-2")};
  }
  if (type == QLatin1String("m.room.member")) {
    const QString membership = c.value(QLatin1String("membership")).toString();
    const bool hasKey = isStateEvent(event);
    // Without a state key an invite or a ban doesn't say whom it concerns, so no sentence is
    // built. Join and leave go on, with the sender standing in as target.
    if (!hasKey && membership != QLatin1String("join") && membership != QLatin1String("leave"))
      return {};
    // History answers may lack the state key: the sender is then the target.
    const QString target = hasKey ? stateKey(event) : sender;
    // The previous membership separates cases that share the same new one. When prev_content is
    // absent, the chained lookups give an empty string, and the plain wording such as "joined" or
    // "kicked" is used.
    const QJsonObject prev = event.value(QLatin1String("unsigned")).toObject().value(QLatin1String("prev_content")).toObject();
    const QString prevMembership = prev.value(QLatin1String("membership")).toString();
    const QString tName = targetName(event, room, target);
    const QVariantMap v = {{QStringLiteral("sender"), sName}, {QStringLiteral("target"), tName}};
    // Both names are passed to every membership text, so a translation can use the sender, the
    // target or both.
    auto row = [&](const char *key, const char *icon) { return SystemText{t(QString::fromLatin1(key), QString(), v), QString::fromLatin1(icon)}; };
    if (membership == QLatin1String("invite"))
      return row("room.invited", "user-plus");
    if (membership == QLatin1String("join")) {
      if (prevMembership == QLatin1String("invite"))
        return row("room.joined_after_invite", "user-plus");
      // A join that follows a join is a profile change, not an arrival. The name is compared
      // before the avatar, so an event that changes both reports only the name. If neither
      // differs, control falls through to the plain joined text.
      if (prevMembership == QLatin1String("join")) {
        const QString oldName = prev.value(QLatin1String("displayname")).toString();
        const QString newName = c.value(QLatin1String("displayname")).toString();
        if (oldName != newName) {
          const QString shownOld = shortName(oldName.isEmpty() ? tName : oldName);
          if (newName.isEmpty())
            return {t(QStringLiteral("room.removed_name"), QString(), {{QStringLiteral("name"), shownOld}}), QStringLiteral("pencil")};
          return {t(QStringLiteral("room.changed_name_to"), QString(),
                    {{QStringLiteral("name"), shownOld}, {QStringLiteral("newName"), shortName(newName)}}),
                  QStringLiteral("pencil")};
        }
        if (prev.value(QLatin1String("avatar_url")) != c.value(QLatin1String("avatar_url")))
          return row("room.changed_avatar", "image");
      }
      return row("room.joined", "user-plus");
    }
    if (membership == QLatin1String("leave")) {
      // Sender equal to target means the user acted on their own membership: declining an
      // invitation or leaving. Otherwise somebody else removed them, and the previous membership
      // tells an unban (ban), a withdrawn invitation (invite) and a kick (the rest) apart.
      if (sender == target)
        return prevMembership == QLatin1String("invite") ? row("room.rejected_invitation", "user-minus") : row("room.left", "user-minus");
      if (prevMembership == QLatin1String("ban"))
        return row("room.unbanned", "user-plus");
      if (prevMembership == QLatin1String("invite"))
        return row("room.cancelled_invitation", "user-minus");
      return row("room.kicked", "user-minus");
    }
    if (membership == QLatin1String("ban"))
      return row("room.banned", "user-minus");
    return row("room.membership_changed", "users");
  }
  // The same name goes in under two keys, because the texts below share this map and may use
  // either placeholder.
  const QVariantMap sv = {{QStringLiteral("sender"), sName}, {QStringLiteral("name"), sName}};
  if (type == QLatin1String("m.room.create"))
    return {t(pick("room.created_chat", "room.created_group"), QString(), sv), QStringLiteral("message-square")};
  if (type == QLatin1String("m.room.encryption"))
    return {t(QStringLiteral("room.enabled_e2ee"), QString(), sv), QStringLiteral("lock")};
  if (type == QLatin1String("m.room.name")) {
    const QString name = c.value(QLatin1String("name")).toString();
    // An empty or missing name in the content means the name was taken away, which needs its own
    // text because there is no new name to insert.
    if (name.isEmpty())
      return {t(pick("room.chat_name_removed", "room.group_name_removed"), QString(), sv), QStringLiteral("pencil")};
    QVariantMap v = sv;
    v.insert(QStringLiteral("newName"), name);
    return {t(pick("room.chat_name_changed", "room.group_name_changed"), QString(), v), QStringLiteral("pencil")};
  }
  if (type == QLatin1String("m.room.topic")) {
    const bool set = !c.value(QLatin1String("topic")).toString().isEmpty();
    const QString key = set ? pick("room.chat_topic_changed", "room.group_topic_changed")
                            : pick("room.chat_topic_removed", "room.group_topic_removed");
    return {t(key, QString(), sv), QStringLiteral("pencil")};
  }
  if (type == QLatin1String("m.room.avatar"))
    return {t(pick("room.chat_avatar_changed", "room.group_avatar_changed"), QString(), sv), QStringLiteral("image")};
  return {};
}

// Rounds to the nearest second and clamps negative spans to zero, which can arise when the two
// timestamps are out of order. 65,400 ms gives 65 s and "1:05"; 3,725,000 ms gives "1:02:05".
// Hours appear only when above zero, and the leading unit isn't padded.
QString formatCallDuration(qint64 ms) {
  const qint64 total = std::max<qint64>(0, qint64(std::llround(double(ms) / 1000.0)));
  const qint64 h = total / 3600, m = (total % 3600) / 60, s = total % 60;
  if (h > 0)
    return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
  return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

// Derives the label, icons and missed flag of a call from its invite and the summary of its later
// events. Direction comes from comparing the invite's sender with the own user ID.
CallStatus callStatus(const QJsonObject &invite, const CallSummary &s, const QString &ownUserId) {
  CallStatus out;
  out.outgoing = eventSender(invite) == ownUserId;
  out.title = s.isVideo ? t(QStringLiteral("calls.video_call"), "Video call") : t(QStringLiteral("calls.voice_call"), "Voice call");
  out.kindIcon = s.isVideo ? QStringLiteral("video") : QStringLiteral("phone");
  out.directionIcon = out.outgoing ? QStringLiteral("phone-outgoing") : QStringLiteral("phone-incoming");
  // The order of these tests matters: an answered call is settled first, so a rejection or an end
  // can't turn it into a declined or missed one. Each optional timestamp is tested before it is
  // dereferenced.
  if (s.answeredTs && s.endedTs) {
    out.status = formatCallDuration(*s.endedTs - *s.answeredTs);
  } else if (s.answeredTs) {
    out.status = t(QStringLiteral("calls.in_progress"), "In progress");
  } else if (s.rejected) {
    out.status = t(QStringLiteral("calls.declined_call"), "Declined");
    // A declined call counts as missed only on the receiving side; it keeps the incoming arrow,
    // unlike the unanswered call below, which swaps it for phone-missed.
    out.missed = !out.outgoing;
  } else if (s.endedTs) {
    if (out.outgoing) {
      out.status = t(QStringLiteral("calls.no_answer"), "No answer");
    } else {
      out.status = t(QStringLiteral("calls.missed_call"), "Missed");
      out.missed = true;
      out.directionIcon = QStringLiteral("phone-missed");
    }
  } else {
    // No answer, rejection or end is known yet, so only the direction can be told.
    out.status = out.outgoing ? t(QStringLiteral("calls.outgoing_call"), "Outgoing call")
                              : t(QStringLiteral("calls.incoming_call"), "Incoming call");
  }
  return out;
}

// `votes` maps an answer ID to the users who chose it. The result holds the question, one row per
// answer, the totals and the user's own choice.
QVariantMap pollContent(const QJsonObject &pollStart, const QHash<QString, QSet<QString>> &votes, const QString &ownUserId) {
  const QJsonObject start = eventContent(pollStart).value(QLatin1String("org.matrix.msc3381.poll.start")).toObject();
  QString question = start.value(QLatin1String("question")).toObject().value(QLatin1String("org.matrix.msc1767.text")).toString();
  if (question.isEmpty())
    question = t(QStringLiteral("chat_preview.poll"), "Poll");
  const QJsonArray answers = start.value(QLatin1String("answers")).toArray();
  int total = 0;
  // Sums over the whole hash, so votes under an ID that matches no listed answer still count in
  // the total, and a user present in two sets counts twice.
  for (const auto &set : votes)
    total += int(set.size());
  QString mine;
  QVariantList rows;
  for (int i = 0; i < answers.size(); ++i) {
    const QJsonObject a = answers[i].toObject();
    QString id = a.value(QLatin1String("id")).toString();
    // An answer without an ID gets one from its position, such as "answer-0" for the first. Its
    // votes are found only if `votes` uses that same key.
    if (id.isEmpty())
      id = QStringLiteral("answer-%1").arg(i);
    const QSet<QString> voters = votes.value(id);
    const bool isMine = voters.contains(ownUserId);
    // The first answer in list order that holds the user's vote becomes their choice; later ones
    // don't replace it.
    if (isMine && mine.isEmpty())
      mine = id;
    const int count = int(voters.size());
    // The zero check avoids a division by zero before anyone has voted. Each share is rounded
    // alone, so the rows need not add up to 100: three answers with one vote each give 33, 33 and
    // 33.
    const int percent = total > 0 ? int(std::lround(double(count) / total * 100.0)) : 0;
    rows.append(vm({{QStringLiteral("id"), id},
                    {QStringLiteral("text"), a.value(QLatin1String("org.matrix.msc1767.text")).toString()},
                    {QStringLiteral("count"), count},
                    {QStringLiteral("percent"), percent},
                    {QStringLiteral("mine"), false}}));
  }
  // Sets the mark once the choice is known. toMap returns a copy, so the changed map has to be
  // assigned back. With no own vote `mine` is empty and matches no row, since the IDs were filled
  // in above.
  for (QVariant &r : rows) {
    QVariantMap m = r.toMap();
    m.insert(QStringLiteral("mine"), m.value(QStringLiteral("id")).toString() == mine);
    r = m;
  }
  const QString footer = total == 0 ? t(QStringLiteral("poll.no_votes"), "No votes")
                                    : t(QStringLiteral("poll.vote_count"), QString(), {{QStringLiteral("count"), total}});
  return vm({{QStringLiteral("question"), question},
             {QStringLiteral("answers"), rows},
             {QStringLiteral("total"), total},
             {QStringLiteral("myVote"), mine},
             {QStringLiteral("voted"), !mine.isEmpty()},
             {QStringLiteral("footer"), footer}});
}

// Returns an empty map when the event is no reply. If the target can't be found in the room, or no
// room is given, the quote still carries its event ID, with `found` false and an ellipsis as the
// snippet.
QVariantMap replyQuote(const QJsonObject &event, const Room *room) {
  const QString target = relationOf(event).inReplyTo;
  if (target.isEmpty())
    return {};
  const TimelineItem *item = room ? room->findEvent(target) : nullptr;
  if (!item)
    return vm({{QStringLiteral("eventId"), target}, {QStringLiteral("found"), false}, {QStringLiteral("sender"), QString()},
               {QStringLiteral("snippet"), QStringLiteral("…")}});
  const QString sender = eventSender(item->event);
  // The quoted message may itself be a reply; its embedded fallback quote is removed so that only
  // its own words appear.
  QString snippet = richtext::stripReplyFallback(eventContent(item->event).value(QLatin1String("body")).toString());
  // With no body text left, a label stands in. The event type and the item's encrypted data are
  // both checked, so either is enough for the encrypted label.
  if (snippet.isEmpty())
    snippet = eventType(item->event) == QLatin1String("m.room.encrypted") || !item->encrypted.isEmpty()
                  ? t(QStringLiteral("chat_preview.encrypted"), "Encrypted message")
                  : t(QStringLiteral("message.message"), "Message");
  snippet = snippet.left(120);
  // Only a valid user ID is shortened. An empty sender stays empty here, whereas shortName would
  // turn it into "Unknown".
  return vm({{QStringLiteral("eventId"), target},
             {QStringLiteral("found"), true},
             {QStringLiteral("sender"), ids::isUserId(sender) ? shortName(sender) : sender},
             {QStringLiteral("snippet"), snippet}});
}

QString typingText(const QStringList &names) {
  if (names.isEmpty())
    return {};
  if (names.size() == 1)
    return t(QStringLiteral("chat.typing_single"), QString(), {{QStringLiteral("name"), names[0]}});
  if (names.size() == 2)
    return t(QStringLiteral("chat.typing_pair"), QString(), {{QStringLiteral("first"), names[0]}, {QStringLiteral("second"), names[1]}});
  // From three names on, the first is named and the rest are counted: three people typing gives
  // the first name and 2 others.
  return t(QStringLiteral("chat.typing_multiple"), QString(),
           {{QStringLiteral("name"), names[0]}, {QStringLiteral("others"), int(names.size() - 1)}});
}

namespace {

// Optional keys are written only when they hold something, so a reader of the map must allow for
// their absence. `ctx` may be null.
QVariantList runsToVariant(const std::vector<richtext::InlineRun> &runs, const richtext::MentionContext *ctx) {
  QVariantList out;
  out.reserve(qsizetype(runs.size()));
  for (const auto &r : runs) {
    QVariantMap m;
    m.insert(QStringLiteral("kind"), int(r.kind));
    m.insert(QStringLiteral("style"), int(r.style));
    m.insert(QStringLiteral("text"), r.text);
    if (r.highlighted)
      m.insert(QStringLiteral("highlighted"), true);
    // Link and spoiler IDs start at 0; a negative value means the run belongs to none.
    if (r.linkId >= 0) {
      m.insert(QStringLiteral("linkId"), r.linkId);
      m.insert(QStringLiteral("href"), r.href);
    }
    if (r.spoilerId >= 0)
      m.insert(QStringLiteral("spoilerId"), r.spoilerId);
    if (!r.color.isEmpty())
      m.insert(QStringLiteral("color"), r.color);
    if (!r.backgroundColor.isEmpty())
      m.insert(QStringLiteral("backgroundColor"), r.backgroundColor);
    if (!r.src.isEmpty()) {
      m.insert(QStringLiteral("src"), r.src);
      if (r.width > 0)
        m.insert(QStringLiteral("width"), r.width);
      if (r.height > 0)
        m.insert(QStringLiteral("height"), r.height);
      if (!r.title.isEmpty())
        m.insert(QStringLiteral("title"), r.title);
    }
    // This has to follow the general keys: inserting into the map replaces the earlier "text" and
    // "href" with the pill's label and link.
    if (r.mention) {
      m.insert(QStringLiteral("mentionKind"), int(r.mention->kind));
      m.insert(QStringLiteral("mentionUser"), r.mention->userId);
      m.insert(QStringLiteral("mentionRoom"), r.mention->roomIdOrAlias);
      // The pill's own link: without it the drawn anchor is empty and a click does nothing.
      m.insert(QStringLiteral("href"), richtext::mentionHref(*r.mention));
      // Without a caller's context the mention is resolved against a default-constructed one.
      const richtext::MentionContext none;
      const auto pill = richtext::resolveMention(*r.mention, ctx ? *ctx : none, r.text, r.mentionTextOnly);
      m.insert(QStringLiteral("text"), pill.label);
      m.insert(QStringLiteral("mentionHighlighted"), pill.highlighted);
    }
    out.append(m);
  }
  return out;
}

// Declared ahead because blockOf and blocksOf call each other to descend into nested blocks.
QVariantList blocksOf(const std::vector<richtext::Block> &blocks, const richtext::MentionContext *ctx);

QVariantMap blockOf(const richtext::Block &b, const richtext::MentionContext *ctx) {
  using K = richtext::Block::Kind;
  QVariantMap m;
  // Indexed by the numeric value of the block kind, so the order must match the enum, and a new
  // kind needs an entry here or the lookup reads past the array.
  static const char *names[] = {"paragraph", "heading", "quote", "list", "code", "rule", "table", "details"};
  m.insert(QStringLiteral("kind"), QString::fromLatin1(names[int(b.kind)]));
  if (!b.runs.empty())
    m.insert(QStringLiteral("runs"), runsToVariant(b.runs, ctx));
  if (!b.children.empty())
    m.insert(QStringLiteral("children"), blocksOf(b.children, ctx));
  switch (b.kind) {
  case K::Heading:
    m.insert(QStringLiteral("level"), richtext::headingSizeStep(b.level));
    break;
  case K::List: {
    m.insert(QStringLiteral("ordered"), b.ordered);
    m.insert(QStringLiteral("start"), b.start);
    m.insert(QStringLiteral("marker"), int(b.marker));
    QVariantList items;
    // Each item is wrapped in a QVariant so it stays a nested list. Appending the bare list would
    // splice its blocks into `items`: two items with one and two blocks would become three entries
    // instead of two.
    for (const auto &item : b.items)
      items.append(QVariant(blocksOf(item, ctx)));
    m.insert(QStringLiteral("items"), items);
    break;
  }
  case K::CodeBlock:
    m.insert(QStringLiteral("language"), b.language);
    m.insert(QStringLiteral("highlighter"), richtext::highlighterLanguage(b.language));
    m.insert(QStringLiteral("code"), b.code);
    m.insert(QStringLiteral("lineCount"), b.lineCount);
    m.insert(QStringLiteral("highlightable"), b.highlightable);
    m.insert(QStringLiteral("collapsible"), b.collapsible);
    break;
  case K::Table: {
    QVariantList rows;
    for (const auto &row : b.rows) {
      QVariantList cells;
      for (const auto &cell : row.cells)
        cells.append(vm({{QStringLiteral("header"), cell.header}, {QStringLiteral("blocks"), blocksOf(cell.blocks, ctx)}}));
      // Wrapped for the same reason as list items: the row must remain one entry rather than
      // dissolve into its cells.
      rows.append(QVariant(cells));
    }
    m.insert(QStringLiteral("rows"), rows);
    break;
  }
  default:
    break;
  }
  return m;
}

QVariantList blocksOf(const std::vector<richtext::Block> &blocks, const richtext::MentionContext *ctx) {
  QVariantList out;
  out.reserve(qsizetype(blocks.size()));
  for (const auto &b : blocks)
    out.append(blockOf(b, ctx));
  return out;
}

} // namespace

QVariantList blocksToVariant(const richtext::FormattedBody &body, const richtext::MentionContext *ctx) {
  return blocksOf(body.blocks, ctx);
}

namespace {
// Splits text runs around the matches. With the pattern "hello", the run "say hello now" becomes
// "say ", a highlighted "hello" and " now". The new list is built aside and swapped in at the end,
// since the loop still walks the old one.
void markRuns(std::vector<richtext::InlineRun> &runs, const QRegularExpression &pattern) {
  std::vector<richtext::InlineRun> out;
  out.reserve(runs.size());
  for (richtext::InlineRun &r : runs) {
    // Runs that aren't plain text, are already highlighted, carry a link or are inline code are
    // moved over whole, as are those without a match.
    if (r.kind != richtext::InlineRun::Kind::Text || r.highlighted || !r.href.isEmpty() ||
        (r.style & richtext::InlineStyle::Code) || !pattern.match(r.text).hasMatch()) {
      out.push_back(std::move(r));
      continue;
    }
    // Copies the run for each piece, so style, colours and spoiler ID survive the split; `r` can't
    // be moved from, as several pieces may need it. Empty pieces are dropped, for instance when a
    // match starts the text. The returned 0 means nothing: the work is the append to `out`.
    auto piece = [&](const QString &t, bool highlighted) {
      if (t.isEmpty())
        return 0;
      richtext::InlineRun p = r;
      p.text = t;
      p.highlighted = highlighted;
      out.push_back(std::move(p));
      return 0;
    };
    richtext::findAndReplace(
        r.text, pattern, [&](const QRegularExpressionMatch &m) { return piece(m.captured(), true); },
        [&](const QString &t) { return piece(t, false); });
  }
  runs = std::move(out);
}
// Visits every place a block can hold nested text, without looking at its kind: containers the
// kind doesn't use are empty and cost nothing. The text of a code block lives in `code`, which is
// not touched.
void markBlocks(std::vector<richtext::Block> &blocks, const QRegularExpression &pattern) {
  for (richtext::Block &b : blocks) {
    markRuns(b.runs, pattern);
    markBlocks(b.children, pattern);
    for (auto &item : b.items)
      markBlocks(item, pattern);
    for (auto &row : b.rows)
      for (auto &cell : row.cells)
        markBlocks(cell.blocks, pattern);
    markBlocks(b.caption, pattern);
  }
}
} // namespace

// Changes the body in place. A second call with another pattern adds to the earlier highlights
// instead of replacing them, so a new search needs an unmarked body.
void markSearchMatches(richtext::FormattedBody &body, const QRegularExpression &pattern) { markBlocks(body.blocks, pattern); }

} // namespace hv::timeline
