#include "matrix/sync_parse.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <simdjson.h>
#include <string_view>

namespace hv::matrix {
namespace {

namespace dom = simdjson::dom;

QString qstr(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// The one value of `key` in `o`; none when the key is missing or named twice (Qt's parser keeps
// the last of repeated keys, simdjson's lookup the first: bytes are only taken where both agree).
bool onlyValue(const dom::object &o, std::string_view key, dom::element &out) {
  int seen = 0;
  for (const dom::key_value_pair &kv : o)
    if (kv.key == key && ++seen == 1)
      out = kv.value;
  return seen == 1;
}

// The compact bytes of `parent[key].events`, one per event; empty when any step is not a plain
// object or array.
QList<QByteArray> eventBytes(const dom::object &parent, std::string_view key) {
  QList<QByteArray> out;
  dom::element holder, events;
  dom::object holderObject;
  dom::array list;
  if (!onlyValue(parent, key, holder) || holder.get(holderObject) != simdjson::SUCCESS ||
      !onlyValue(holderObject, "events", events) || events.get(list) != simdjson::SUCCESS)
    return out;
  out.reserve(qsizetype(list.size()));
  for (const dom::element &e : list)
    out.append(QByteArray::fromStdString(simdjson::minify(e)));
  return out;
}

void collectBytes(QByteArray &body, ParsedSync &out) {
  const size_t length = size_t(body.size());
  // simdjson reads a little past the end: room for it in the buffer saves a copy of the answer.
  body.reserve(body.size() + qsizetype(simdjson::SIMDJSON_PADDING));
  dom::parser parser;
  dom::object root, rooms;
  dom::element roomsValue;
  if (parser.parse(reinterpret_cast<const uint8_t *>(body.constData()), length, false).get(root) !=
          simdjson::SUCCESS ||
      !onlyValue(root, "rooms", roomsValue) || roomsValue.get(rooms) != simdjson::SUCCESS)
    return;
  for (const char *name : {"join", "invite", "knock", "leave"}) {
    dom::element sectionValue;
    dom::object section;
    if (!onlyValue(rooms, name, sectionValue) || sectionValue.get(section) != simdjson::SUCCESS)
      continue;
    const bool invite = std::string_view(name) == "invite", knock = std::string_view(name) == "knock";
    QHash<QString, RoomEventBytes> &bySection = out.eventBytes[QLatin1String(name)];
    for (const dom::key_value_pair &room : section) {
      dom::object roomObject;
      if (room.value.get(roomObject) != simdjson::SUCCESS)
        continue;
      const QString roomId = qstr(room.key);
      if (bySection.contains(roomId)) {
        // A room named twice in a section: which one Qt's object keeps is not this one's guess.
        out.eventBytes.remove(QLatin1String(name));
        break;
      }
      RoomEventBytes &bytes = bySection[roomId];
      bytes.state = eventBytes(roomObject, invite ? "invite_state" : knock ? "knock_state" : "state");
      bytes.timeline = eventBytes(roomObject, "timeline");
    }
  }
}

} // namespace

const RoomEventBytes *ParsedSync::bytesOf(const QString &section, const QString &roomId) const {
  const auto s = eventBytes.constFind(section);
  if (s == eventBytes.cend())
    return nullptr;
  const auto r = s->constFind(roomId);
  return r == s->cend() ? nullptr : &*r;
}

ParsedSync parseSyncAnswer(QByteArray body) {
  ParsedSync out;
  // simdjson finds each room event's bytes in a fraction of Qt's parse; its document is gone
  // before Qt's parser builds the objects the model keeps (far more compactly than inserting
  // values one by one would).
  collectBytes(body, out);
  out.response = QJsonDocument::fromJson(body).object();
  if (out.response.isEmpty())
    out.eventBytes.clear();
  return out;
}

} // namespace hv::matrix
