/*
 * Reads relations, redaction targets and nested values out of Matrix events held as JSON, and
 * builds the redacted form of an event. The functions leave their arguments unchanged and report
 * no errors: a missing field comes back as an empty string, false or an undefined value. The push
 * rule conditions look up their keys through valueAtPath, and the relation index files events by
 * what relationOf returns.
 */
#include "matrix/events.h"

#include <QJsonArray>
#include <QStringList>

namespace hv::matrix {

Relation relationOf(const QJsonObject &event) {
  Relation r;
  const QJsonObject rel = eventContent(event).value(QLatin1String("m.relates_to")).toObject();
  r.relType = rel.value(QLatin1String("rel_type")).toString();
  r.eventId = rel.value(QLatin1String("event_id")).toString();
  r.key = rel.value(QLatin1String("key")).toString();
  // A plain reply has only m.in_reply_to, so it leaves relType and eventId empty while inReplyTo
  // is set.
  r.inReplyTo = rel.value(QLatin1String("m.in_reply_to")).toObject().value(QLatin1String("event_id")).toString();
  r.isFallingBack = rel.value(QLatin1String("is_falling_back")).toBool();
  return r;
}

QString redactsOf(const QJsonObject &redaction) {
  const QString inContent = eventContent(redaction).value(QLatin1String("redacts")).toString();
  return inContent.isEmpty() ? redaction.value(QLatin1String("redacts")).toString() : inContent;
}

QJsonObject redactEvent(const QJsonObject &event, const QJsonObject &redaction) {
  static const QStringList topKeys = {
      QStringLiteral("event_id"),   QStringLiteral("type"),       QStringLiteral("room_id"),
      QStringLiteral("sender"),     QStringLiteral("state_key"),  QStringLiteral("hashes"),
      QStringLiteral("signatures"), QStringLiteral("depth"),      QStringLiteral("prev_events"),
      QStringLiteral("auth_events"), QStringLiteral("origin_server_ts")};
  QJsonObject out;
  for (const QString &k : topKeys)
    if (event.contains(k))
      out.insert(k, event.value(k));
  const QString type = eventType(event);
  const QJsonObject content = eventContent(event);
  // A type not listed below leaves this empty, so its content ends up as an empty object: an
  // m.room.message loses its body and its m.relates_to alike.
  QStringList keep;
  if (type == QLatin1String("m.room.member"))
    keep = {QStringLiteral("membership"), QStringLiteral("join_authorised_via_users_server")};
  else if (type == QLatin1String("m.room.create"))
    keep = content.keys();
  else if (type == QLatin1String("m.room.join_rules"))
    keep = {QStringLiteral("join_rule"), QStringLiteral("allow")};
  else if (type == QLatin1String("m.room.power_levels"))
    keep = {QStringLiteral("ban"),          QStringLiteral("events"),         QStringLiteral("events_default"),
            QStringLiteral("invite"),       QStringLiteral("kick"),           QStringLiteral("redact"),
            QStringLiteral("state_default"), QStringLiteral("users"),         QStringLiteral("users_default")};
  else if (type == QLatin1String("m.room.history_visibility"))
    keep = {QStringLiteral("history_visibility")};
  else if (type == QLatin1String("m.room.redaction"))
    keep = {QStringLiteral("redacts")};
  QJsonObject kept;
  for (const QString &k : keep)
    if (content.contains(k))
      kept.insert(k, content.value(k));
  out.insert(QStringLiteral("content"), kept);
  // A new object replaces the old unsigned, so a transaction_id held there is gone afterwards.
  // isRedacted() looks for the key set here.
  QJsonObject uns;
  uns.insert(QStringLiteral("redacted_because"), redaction);
  out.insert(QStringLiteral("unsigned"), uns);
  return out;
}

QJsonValue valueAtPath(const QJsonObject &event, const QString &dottedPath) {
  QStringList parts;
  QString cur;
  for (int i = 0; i < dottedPath.size(); ++i) {
    const QChar c = dottedPath.at(i);
    // The backslash takes the next character as it is; one at the very end of the path is kept
    // literally. The path content.m\.relates_to.rel_type thus gives the parts content,
    // m.relates_to and rel_type.
    if (c == QLatin1Char('\\') && i + 1 < dottedPath.size()) {
      cur += dottedPath.at(++i);
    } else if (c == QLatin1Char('.')) {
      parts << cur;
      cur.clear();
    } else {
      cur += c;
    }
  }
  parts << cur;
  QJsonValue v = event;
  for (const QString &p : parts) {
    // Arrays are not walked into: a further part after a non-object gives Undefined, which callers
    // can tell from a JSON null stored at the path.
    if (!v.isObject())
      return QJsonValue(QJsonValue::Undefined);
    const QJsonObject o = v.toObject();
    if (!o.contains(p))
      return QJsonValue(QJsonValue::Undefined);
    v = o.value(p);
  }
  return v;
}

} // namespace hv::matrix
