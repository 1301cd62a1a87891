// Small readers and rules over Matrix events, kept as JSON objects as the server sent them.
#pragma once

#include <QJsonObject>
#include <QString>

namespace hv::matrix {

inline QString eventId(const QJsonObject &e) { return e.value(QLatin1String("event_id")).toString(); }
inline QString eventType(const QJsonObject &e) { return e.value(QLatin1String("type")).toString(); }
inline QString eventSender(const QJsonObject &e) { return e.value(QLatin1String("sender")).toString(); }
inline QJsonObject eventContent(const QJsonObject &e) { return e.value(QLatin1String("content")).toObject(); }
inline bool isStateEvent(const QJsonObject &e) { return e.contains(QLatin1String("state_key")); }
inline QString stateKey(const QJsonObject &e) { return e.value(QLatin1String("state_key")).toString(); }
inline qint64 originServerTs(const QJsonObject &e) {
  return static_cast<qint64>(e.value(QLatin1String("origin_server_ts")).toDouble());
}
inline QString transactionId(const QJsonObject &e) {
  return e.value(QLatin1String("unsigned")).toObject().value(QLatin1String("transaction_id")).toString();
}
inline bool isRedacted(const QJsonObject &e) {
  return e.value(QLatin1String("unsigned")).toObject().contains(QLatin1String("redacted_because"));
}

// The m.relates_to of an event: relation type and target ("" when the event relates to nothing).
struct Relation {
  QString relType;
  QString eventId;
  QString key; // annotations only
  // m.in_reply_to target, which may sit inside a thread relation
  QString inReplyTo;
  bool isFallingBack = false;
};
Relation relationOf(const QJsonObject &event);

// The target of a redaction event: `redacts` in the content (room version 11) or at the top level.
QString redactsOf(const QJsonObject &redaction);

// Applies the redaction algorithm: strips the content down to the keys that survive a redaction
// and records the redaction under unsigned.redacted_because.
QJsonObject redactEvent(const QJsonObject &event, const QJsonObject &redaction);

// Reads a dotted path ("content.m\\.relates_to.rel_type") in an event; a backslash escapes a dot.
QJsonValue valueAtPath(const QJsonObject &event, const QString &dottedPath);

} // namespace hv::matrix
