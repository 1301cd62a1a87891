/*
 * Works out which push rule applies to an event and what that rule asks for. fromAccountData
 * flattens the five rule kinds into one list, highest priority first; evaluate walks the list,
 * tests enabled rules by their kind and stops at the first match, whose actions actionsFrom turns
 * into flags. conditionMatches serves the override and underride rules and reads event fields
 * through valueAtPath. Compiled expressions are cached per thread, so evaluations on different
 * threads share no cache.
 */
#include "matrix/push_rules.h"

#include "matrix/events.h"

#include <QRegularExpression>

namespace hv::matrix {
namespace {

// Characters other than * and ? are escaped one by one, so regex signs in a pattern lose their
// meaning: a.b* becomes a\.b.* here.
QString globToRegex(const QString &glob) {
  QString out;
  for (const QChar c : glob) {
    if (c == QLatin1Char('*'))
      out += QStringLiteral(".*");
    else if (c == QLatin1Char('?'))
      out += QLatin1Char('.');
    else
      out += QRegularExpression::escape(QString(c));
  }
  return out;
}

bool valueEquals(const QJsonValue &a, const QJsonValue &b) {
  // Only scalar values take part (strings, integers, booleans, null).
  if (a.isObject() || a.isArray() || b.isObject() || b.isArray() || a.isUndefined())
    return false;
  return a == b;
}

} // namespace

bool globMatches(const QString &pattern, const QString &value, bool wordBoundary) {
  // Patterns repeat for every event; compiling each time would dominate the evaluation.
  static thread_local QHash<QString, QRegularExpression> cache;
  // The prefix keeps the two modes apart, since the same pattern compiles to a different
  // expression in each.
  const QString key = (wordBoundary ? QStringLiteral("w:") : QStringLiteral("f:")) + pattern;
  auto it = cache.find(key);
  if (it == cache.end()) {
    const QString body = globToRegex(pattern);
    // A non-word character or an end of the text has to stand on both sides: "cat" is found in "a
    // cat." but not in "concatenate". Unlike \b, this also works for a pattern such as "@room",
    // which does not begin with a word character.
    const QString rx = wordBoundary ? QStringLiteral("(?:^|[^\\w])(?:%1)(?:[^\\w]|$)").arg(body)
                                    : QStringLiteral("^(?:%1)$").arg(body);
    // Emptying has to come before the insert, because clear() would invalidate the iterator used
    // for the match. The cache thus holds at most 513 expressions.
    if (cache.size() > 512)
      cache.clear();
    it = cache.insert(key, QRegularExpression(rx, QRegularExpression::CaseInsensitiveOption |
                                                      QRegularExpression::DotMatchesEverythingOption |
                                                      QRegularExpression::UseUnicodePropertiesOption));
  }
  return it->match(value).hasMatch();
}

bool memberCountMatches(const QString &is, int count) {
  static thread_local const QRegularExpression rx(QStringLiteral("^(==|<=|>=|<|>)?([0-9]+)$"));
  const auto m = rx.match(is.trimmed());
  if (!m.hasMatch())
    return false;
  bool ok = false;
  // toInt() fails on a number too big for an int; the condition then does not match.
  const int n = m.captured(2).toInt(&ok);
  if (!ok)
    return false;
  const QString op = m.captured(1);
  if (op.isEmpty() || op == QLatin1String("=="))
    return count == n;
  if (op == QLatin1String("<"))
    return count < n;
  if (op == QLatin1String(">"))
    return count > n;
  if (op == QLatin1String("<="))
    return count <= n;
  return count >= n;
}

bool conditionMatches(const QJsonObject &c, const QJsonObject &event, const QString &roomId, const PushContext &ctx) {
  const QString kind = c.value(QLatin1String("kind")).toString();
  // Works on a copy, so a condition on room_id can be tested even when the event came without that
  // field, and the caller's event stays as it was.
  QJsonObject ev = event;
  if (!ev.contains(QLatin1String("room_id")))
    ev.insert(QStringLiteral("room_id"), roomId);
  if (kind == QLatin1String("event_match")) {
    const QString key = c.value(QLatin1String("key")).toString();
    const QJsonValue pat = c.value(QLatin1String("pattern"));
    const QJsonValue v = valueAtPath(ev, key);
    if (!pat.isString() || !v.isString())
      return false;
    // The message body is searched for the pattern as a word; with other keys the pattern has to
    // cover the value from end to end, so "m.room" does not match the type "m.room.message" but
    // "m.room.*" does.
    return globMatches(pat.toString(), v.toString(), key == QLatin1String("content.body"));
  }
  if (kind == QLatin1String("event_property_is")) {
    return valueEquals(valueAtPath(ev, c.value(QLatin1String("key")).toString()), c.value(QLatin1String("value")));
  }
  if (kind == QLatin1String("event_property_contains")) {
    const QJsonValue v = valueAtPath(ev, c.value(QLatin1String("key")).toString());
    if (!v.isArray())
      return false;
    const QJsonValue want = c.value(QLatin1String("value"));
    for (const QJsonValue &item : v.toArray())
      if (valueEquals(item, want))
        return true;
    return false;
  }
  if (kind == QLatin1String("contains_display_name")) {
    const QJsonValue body = valueAtPath(ev, QStringLiteral("content.body"));
    if (ctx.ownDisplayName.isEmpty() || !body.isString())
      return false;
    // Match the name literally at word boundaries.
    static thread_local QHash<QString, QRegularExpression> cache;
    auto it = cache.find(ctx.ownDisplayName);
    if (it == cache.end())
      it = cache.insert(ctx.ownDisplayName,
                        QRegularExpression(QStringLiteral("(?:^|[^\\w])%1(?:[^\\w]|$)")
                                               .arg(QRegularExpression::escape(ctx.ownDisplayName)),
                                           QRegularExpression::CaseInsensitiveOption |
                                               QRegularExpression::UseUnicodePropertiesOption));
    return it->match(body.toString()).hasMatch();
  }
  if (kind == QLatin1String("room_member_count")) {
    return memberCountMatches(c.value(QLatin1String("is")).toString(), ctx.memberCount);
  }
  if (kind == QLatin1String("sender_notification_permission")) {
    // Either callback may be unset; calling an empty std::function would throw, so the condition
    // fails instead.
    if (!ctx.powerLevelOf || !ctx.notificationLevelFor)
      return false;
    return ctx.powerLevelOf(eventSender(event)) >= ctx.notificationLevelFor(c.value(QLatin1String("key")).toString());
  }
  // Unknown condition kinds never match, so the rule is skipped.
  return false;
}

PushActions actionsFrom(const QJsonArray &actions) {
  PushActions a;
  for (const QJsonValue &v : actions) {
    if (v.isString()) {
      const QString s = v.toString();
      if (s == QLatin1String("notify") || s == QLatin1String("coalesce"))
        a.notify = true;
      // "dont_notify" and unknown string actions are no-ops.
    } else if (v.isObject()) {
      // A highlight tweak without a value means true, while an explicit false turns off a
      // highlight set by an earlier action.
      const QJsonObject o = v.toObject();
      const QString tweak = o.value(QLatin1String("set_tweak")).toString();
      if (tweak == QLatin1String("highlight"))
        a.highlight = o.contains(QLatin1String("value")) ? o.value(QLatin1String("value")).toBool() : true;
      else if (tweak == QLatin1String("sound"))
        a.sound = o.value(QLatin1String("value")).toString();
    }
  }
  // A highlight without notification is not shown.
  if (!a.notify)
    a.highlight = false;
  return a;
}

PushRuleSet PushRuleSet::fromAccountData(const QJsonObject &content) {
  PushRuleSet set;
  const QJsonObject global = content.value(QLatin1String("global")).toObject();
  // This order is the priority: evaluate takes the first match, so reordering changes which rule
  // wins. A missing kind reads as an empty array and adds no rules.
  static const char *kinds[] = {"override", "content", "room", "sender", "underride"};
  for (const char *kind : kinds) {
    for (const QJsonValue &v : global.value(QLatin1String(kind)).toArray()) {
      const QJsonObject o = v.toObject();
      PushRule r;
      r.kind = QLatin1String(kind);
      r.ruleId = o.value(QLatin1String("rule_id")).toString();
      r.enabled = o.value(QLatin1String("enabled")).toBool(true);
      r.isDefault = o.value(QLatin1String("default")).toBool();
      r.conditions = o.value(QLatin1String("conditions")).toArray();
      r.pattern = o.value(QLatin1String("pattern")).toString();
      r.actions = o.value(QLatin1String("actions")).toArray();
      set.m_rules.append(r);
    }
  }
  return set;
}

PushActions PushRuleSet::evaluate(const QJsonObject &event, const QString &roomId, const PushContext &ctx) const {
  for (const PushRule &r : m_rules) {
    if (!r.enabled)
      continue;
    // Stays true for an override or underride rule with no conditions, which therefore matches
    // whatever event reaches it.
    bool match = true;
    if (r.kind == QLatin1String("content")) {
      const QJsonValue body = valueAtPath(event, QStringLiteral("content.body"));
      match = body.isString() && !r.pattern.isEmpty() && globMatches(r.pattern, body.toString(), true);
    } else if (r.kind == QLatin1String("room")) {
      // Room and sender rules carry their target in the rule ID itself instead of in a condition.
      match = r.ruleId == roomId;
    } else if (r.kind == QLatin1String("sender")) {
      match = r.ruleId == eventSender(event);
    } else {
      for (const QJsonValue &c : r.conditions) {
        if (!conditionMatches(c.toObject(), event, roomId, ctx)) {
          match = false;
          break;
        }
      }
    }
    // A match ends the search even if the rule has no actions: such a rule silences the event,
    // because later rules are not tried, and ruleId still names it.
    if (match) {
      PushActions a = actionsFrom(r.actions);
      a.ruleId = r.ruleId;
      return a;
    }
  }
  return {};
}

} // namespace hv::matrix
