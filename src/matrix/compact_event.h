// One timeline event kept as the compact JSON the server sent, with the few fields the lists
// and counts read on every pass (ID, type, sender, time, relation, redaction) read once. The
// whole object is parsed on first access only: a cached start of a thousand rooms otherwise
// holds every event as a QJsonObject, about nine times its JSON in memory, while most are never
// shown.
//
// Reads work as on a QJsonObject (`value`, `contains`, the conversion to `const QJsonObject &`),
// so code over events keeps compiling. Not thread-safe: the first access writes the parsed
// object, so one event is read from one thread at a time (the room's).
#pragma once

#include "matrix/events.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace hv::matrix {

class CompactEvent {
public:
  CompactEvent() = default;
  // Kept parsed (an event built or changed here, a decrypted one).
  explicit CompactEvent(const QJsonObject &event) { *this = event; }
  CompactEvent &operator=(const QJsonObject &event);

  // The server's compact bytes of `parsed`: the fields are read from the object, which is not
  // kept. Empty bytes keep the object instead.
  static CompactEvent fromBytes(const QByteArray &compactJson, const QJsonObject &parsed);
  // Bytes alone (the store's rows): the fields are read without building an object. Bytes that
  // are no JSON object give an empty event.
  static CompactEvent fromBytes(const QByteArray &compactJson);

  // The whole event, parsed on the first call.
  const QJsonObject &object() const;
  operator const QJsonObject &() const { return object(); }
  QJsonValue value(QLatin1String key) const { return object().value(key); }
  QJsonValue value(const QString &key) const { return object().value(key); }
  bool contains(QLatin1String key) const { return object().contains(key); }
  bool contains(const QString &key) const { return object().contains(key); }
  bool isEmpty() const { return m_bytes.isEmpty() && m_object.isEmpty(); }
  // Whether the object was built (or given): the bytes are gone then.
  bool isParsed() const { return m_bytes.isEmpty(); }

  const QString &id() const { return m_id; }
  const QString &type() const { return m_type; }
  const QString &sender() const { return m_sender; }
  qint64 timestamp() const { return m_ts; }
  // content.m.relates_to's rel_type and event_id, "" when the event relates to nothing.
  const QString &relType() const { return m_relType; }
  const QString &relTarget() const { return m_relTarget; }
  bool redacted() const { return m_redacted; }

  bool operator==(const CompactEvent &o) const { return object() == o.object(); }
  bool operator==(const QJsonObject &o) const { return object() == o; }

private:
  void readFields(const QJsonObject &event);
  // From the bytes by simdjson; false where it refuses them or a key read is repeated.
  bool readFields(const QByteArray &compactJson);

  // Until parsed: the bytes. Once parsed they are dropped and the object is kept.
  mutable QByteArray m_bytes;
  mutable QJsonObject m_object;
  QString m_id;
  QString m_type;
  QString m_sender;
  QString m_relType;
  QString m_relTarget;
  qint64 m_ts = 0;
  bool m_redacted = false;
};

// The readers of events.h, answered from the kept fields without parsing.
inline QString eventId(const CompactEvent &e) { return e.id(); }
inline QString eventType(const CompactEvent &e) { return e.type(); }
inline QString eventSender(const CompactEvent &e) { return e.sender(); }
inline qint64 originServerTs(const CompactEvent &e) { return e.timestamp(); }
inline bool isRedacted(const CompactEvent &e) { return e.redacted(); }

} // namespace hv::matrix
