#include "matrix/compact_event.h"

#include <QHash>
#include <QJsonDocument>
#include <simdjson.h>
#include <string_view>

namespace hv::matrix {
namespace {

namespace dom = simdjson::dom;

enum class Found { None, One, Repeated };

// The value of `key` in `o`. A key named twice is reported: Qt's parser keeps the last of
// repeated keys and this lookup would see the first, so such an event is read by Qt's parser.
Found find(const dom::object &o, std::string_view key, dom::element &out) {
  Found f = Found::None;
  for (const dom::key_value_pair &kv : o)
    if (kv.key == key) {
      if (f == Found::One)
        return Found::Repeated;
      f = Found::One;
      out = kv.value;
    }
  return f;
}


bool objectAt(const dom::object &o, std::string_view key, dom::object &out, bool &ok) {
  dom::element v;
  const Found f = find(o, key, v);
  ok = ok && f != Found::Repeated;
  return f == Found::One && v.get(out) == simdjson::SUCCESS;
}

// As QJsonValue::toDouble then the cast originServerTs does: any number, 0 for anything else.
// Types and senders repeat across a room's events: one shared copy of each per thread, so a
// thousand events of one sender hold one string. Bounded, so a long run does not collect all.
QString shared(std::string_view s) {
  thread_local QHash<QByteArray, QString> seen;
  const QByteArray key = QByteArray::fromRawData(s.data(), qsizetype(s.size()));
  if (const auto it = seen.constFind(key); it != seen.cend())
    return *it;
  if (seen.size() >= 4096)
    seen.clear();
  const QString value = QString::fromUtf8(s.data(), qsizetype(s.size()));
  seen.insert(QByteArray(s.data(), qsizetype(s.size())), value);
  return value;
}

// The text at `key`, "" when missing or not text; `share` for values that repeat.
QString stringAt(const dom::object &o, std::string_view key, bool &ok, bool share = false) {
  dom::element v;
  const Found f = find(o, key, v);
  ok = ok && f != Found::Repeated;
  std::string_view s;
  if (f != Found::One || v.get(s) != simdjson::SUCCESS)
    return {};
  return share ? shared(s) : QString::fromUtf8(s.data(), qsizetype(s.size()));
}

qint64 numberAt(const dom::object &o, std::string_view key, bool &ok) {
  dom::element v;
  const Found f = find(o, key, v);
  ok = ok && f != Found::Repeated;
  if (f != Found::One)
    return 0;
  int64_t i = 0;
  uint64_t u = 0;
  double d = 0;
  if (v.get(i) == simdjson::SUCCESS)
    return static_cast<qint64>(double(i));
  if (v.get(u) == simdjson::SUCCESS)
    return static_cast<qint64>(double(u));
  if (v.get(d) == simdjson::SUCCESS)
    return static_cast<qint64>(d);
  return 0;
}

} // namespace

CompactEvent &CompactEvent::operator=(const QJsonObject &event) {
  m_bytes.clear();
  m_object = event;
  readFields(event);
  return *this;
}

void CompactEvent::readFields(const QJsonObject &event) {
  m_id = matrix::eventId(event);
  m_type = matrix::eventType(event);
  m_sender = matrix::eventSender(event);
  m_ts = matrix::originServerTs(event);
  m_redacted = matrix::isRedacted(event);
  const QJsonObject rel = eventContent(event).value(QLatin1String("m.relates_to")).toObject();
  m_relType = rel.value(QLatin1String("rel_type")).toString();
  m_relTarget = rel.value(QLatin1String("event_id")).toString();
}

CompactEvent CompactEvent::fromBytes(const QByteArray &compactJson, const QJsonObject &parsed) {
  CompactEvent e;
  // simdjson reads the few fields from the bytes faster than looking them up in the object.
  if (compactJson.isEmpty() || !e.readFields(compactJson)) {
    e = CompactEvent();
    e.readFields(parsed);
  }
  if (compactJson.isEmpty())
    e.m_object = parsed;
  else
    e.m_bytes = compactJson;
  return e;
}

CompactEvent CompactEvent::fromBytes(const QByteArray &compactJson) {
  if (compactJson.isEmpty())
    return {};
  CompactEvent e;
  if (!e.readFields(compactJson)) {
    // What simdjson refuses (or reads differently) Qt's parser decides, as it decides the object.
    const QJsonObject parsed = QJsonDocument::fromJson(compactJson).object();
    if (parsed.isEmpty())
      return {};
    e = CompactEvent();
    e.readFields(parsed);
  }
  e.m_bytes = compactJson;
  return e;
}

bool CompactEvent::readFields(const QByteArray &compactJson) {
  // One parser per thread: the store's rows are read on several at once.
  thread_local dom::parser parser;
  dom::object o;
  bool ok = parser.parse(compactJson.constData(), size_t(compactJson.size()), true).get(o) == simdjson::SUCCESS;
  CompactEvent &e = *this;
  if (ok) {
    e.m_id = stringAt(o, "event_id", ok);
    e.m_type = stringAt(o, "type", ok, true);
    e.m_sender = stringAt(o, "sender", ok, true);
    e.m_ts = numberAt(o, "origin_server_ts", ok);
    dom::object unsignedPart, content, rel;
    dom::element because;
    if (objectAt(o, "unsigned", unsignedPart, ok)) {
      const Found f = find(unsignedPart, "redacted_because", because);
      ok = ok && f != Found::Repeated;
      e.m_redacted = f == Found::One;
    }
    if (objectAt(o, "content", content, ok) && objectAt(content, "m.relates_to", rel, ok)) {
      e.m_relType = stringAt(rel, "rel_type", ok);
      e.m_relTarget = stringAt(rel, "event_id", ok);
    }
  }
  return ok;
}

const QJsonObject &CompactEvent::object() const {
  if (!isParsed()) {
    m_object = QJsonDocument::fromJson(m_bytes).object();
    m_bytes = QByteArray();
  }
  return m_object;
}

} // namespace hv::matrix
