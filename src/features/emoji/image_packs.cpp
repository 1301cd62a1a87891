/*
 * Parses image-pack JSON into ImagePack values and gathers the packs that apply to a user and a
 * list of rooms. relevantPacks() reads account data and room state through the client, turns each
 * content into a pack with parsePack(), and filters by usage once the list is complete. Parsing
 * settles the usages of each image up front, so the later usage queries just test bits. Results
 * are snapshots; packsAffectedBy() names the event types after which they may be outdated.
 */
#include "features/emoji/image_packs.h"

#include "core/i18n.h"
#include "features/media/media_url.h"
#include "matrix/client.h"

#include <QJsonArray>
#include <QSet>
#include <algorithm>

namespace hv::emoji {

namespace {

// Unknown values are ignored, and a missing or non-array value gives 0, which parsePack() treats
// as "not stated". Both known values together give 1 | 2 = 3.
ImageUsages usagesOf(const QJsonValue &v) {
  ImageUsages u = 0;
  for (const QJsonValue &x : v.toArray()) {
    if (x.toString() == QLatin1String("emoticon"))
      u |= int(ImageUsage::Emoticon);
    else if (x.toString() == QLatin1String("sticker"))
      u |= int(ImageUsage::Sticker);
  }
  return u;
}

constexpr ImageUsages BOTH = int(ImageUsage::Emoticon) | int(ImageUsage::Sticker);

} // namespace

ImagePack parsePack(const QString &id, const QJsonObject &content, std::optional<PackAddress> address) {
  ImagePack p;
  p.id = id;
  p.address = std::move(address);
  const QJsonValue packValue = content.value(QLatin1String("pack"));
  const QJsonValue imagesValue = content.value(QLatin1String("images"));
  // An empty object still counts as present: {"images": {}} is a live pack without images, while
  // {} is a deleted one.
  if (!packValue.isObject() && !imagesValue.isObject()) {
    p.deleted = true;
    return p;
  }
  const QJsonObject pack = packValue.toObject();
  p.displayName = pack.value(QLatin1String("display_name")).toString();
  const QString avatar = pack.value(QLatin1String("avatar_url")).toString();
  // A malformed avatar stays empty, so that avatarFor() can fall back to an image.
  if (media::parseMxc(avatar))
    p.avatarUrl = avatar;
  p.attribution = pack.value(QLatin1String("attribution")).toString();
  p.usages = usagesOf(pack.value(QLatin1String("usage")));
  const QJsonObject images = imagesValue.toObject();
  p.images.reserve(images.size());
  // QJsonObject iterates in key order, so the images come out sorted by shortcode.
  for (auto it = images.begin(); it != images.end(); ++it) {
    const QJsonObject img = it.value().toObject();
    const QJsonValue url = img.value(QLatin1String("url"));
    if (!url.isString() || it.key().isEmpty() || !media::parseMxc(url.toString()))
      continue;
    PackImage i;
    i.shortcode = it.key();
    i.url = url.toString();
    i.body = img.value(QLatin1String("body")).toString();
    i.info = img.value(QLatin1String("info")).toObject();
    i.usages = usagesOf(img.value(QLatin1String("usage")));
    // The image's own usages come first, then the pack's, then both kinds. In a pack marked
    // "sticker" (2), an image without usage gets 2; if the pack states none either, it gets 3. A
    // kept image therefore never has usages of 0.
    if (!i.usages)
      i.usages = p.usages ? p.usages : BOTH;
    p.images << std::move(i);
  }
  return p;
}

QList<PackImage> ImagePack::imagesFor(ImageUsage usage) const {
  QList<PackImage> out;
  for (const PackImage &i : images)
    if (i.usages & int(usage))
      out << i;
  return out;
}

// Asks the images, not the pack's own `usages`: a pack marked "sticker" whose images all say
// "emoticon" has no sticker usage.
bool ImagePack::hasUsage(ImageUsage usage) const {
  return std::any_of(images.begin(), images.end(), [usage](const PackImage &i) { return i.usages & int(usage); });
}

QString ImagePack::avatarFor(ImageUsage usage) const {
  if (!avatarUrl.isEmpty())
    return avatarUrl;
  for (const PackImage &i : images)
    if (i.usages & int(usage))
      return i.url;
  return {};
}

namespace {

ImagePack roomPack(const QJsonObject &event, const QString &roomId) {
  const QString stateKey = event.value(QLatin1String("state_key")).toString();
  return parsePack(event.value(QLatin1String("event_id")).toString(), event.value(QLatin1String("content")).toObject(),
                   PackAddress{roomId, stateKey});
}

// The room and the spaces it names as parents (one level, rooms the client knows).
QStringList withParents(const matrix::Client *client, const QString &roomId) {
  QStringList out{roomId};
  if (const matrix::Room *room = client->room(roomId))
    for (const QJsonObject &ev : room->stateEvents(QStringLiteral("m.space.parent"))) {
      const QString parent = ev.value(QLatin1String("state_key")).toString();
      // State events are replaced rather than deleted, so a removed parent link remains as an
      // event with empty content and has to be skipped.
      if (!ev.value(QLatin1String("content")).toObject().isEmpty() && client->room(parent) && !out.contains(parent))
        out << parent;
    }
  return out;
}

} // namespace

QList<ImagePack> relevantPacks(const matrix::Client *client, ImageUsage usage, const QStringList &roomIds) {
  QList<ImagePack> out;
  if (!client)
    return out;
  // Parsed without an address, which is how packLabel() later recognises the personal pack.
  const ImagePack personal =
      parsePack(client->userId(), client->accountData(QString::fromLatin1(USER_EMOTES_TYPE)));
  if (!personal.deleted)
    out << personal;
  // Event IDs of the global packs and, further down, of the room packs too, so that one event is
  // listed once, at the first place it turns up.
  QSet<QString> globalIds;
  const QJsonObject rooms =
      client->accountData(QString::fromLatin1(EMOTE_ROOMS_TYPE)).value(QLatin1String("rooms")).toObject();
  for (auto it = rooms.begin(); it != rooms.end(); ++it) {
    const matrix::Room *room = client->room(it.key());
    if (!room)
      continue;
    const QJsonObject keys = it.value().toObject();
    for (auto k = keys.begin(); k != keys.end(); ++k) {
      // The listed keys are state keys in that room; the values stored under them are not read. A
      // listed pack whose event is missing is skipped.
      const QJsonObject ev = room->stateEvent(QString::fromLatin1(ROOM_EMOTES_TYPE), k.key());
      if (ev.isEmpty())
        continue;
      ImagePack p = roomPack(ev, room->id());
      if (p.deleted || globalIds.contains(p.id))
        continue;
      globalIds.insert(p.id);
      out << std::move(p);
    }
  }
  // Rooms can share a parent space: for rooms A and B, both in space S, the order is A, S, B, and
  // the second S is passed over.
  QSet<QString> seenRooms;
  for (const QString &roomId : roomIds)
    for (const QString &id : withParents(client, roomId)) {
      if (seenRooms.contains(id))
        continue;
      seenRooms.insert(id);
      const matrix::Room *room = client->room(id);
      // withParents() checks the parents but returns the given room unchecked, so it may be
      // unknown here.
      if (!room)
        continue;
      QList<QJsonObject> events = room->stateEvents(QString::fromLatin1(ROOM_EMOTES_TYPE));
      // Sorting by state key keeps the board's order independent of the order in which
      // stateEvents() returns them.
      std::sort(events.begin(), events.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return a.value(QLatin1String("state_key")).toString() < b.value(QLatin1String("state_key")).toString();
      });
      for (const QJsonObject &ev : std::as_const(events)) {
        ImagePack p = roomPack(ev, id);
        if (p.deleted || globalIds.contains(p.id))
          continue;
        globalIds.insert(p.id);
        out << std::move(p);
      }
    }
  // Tests the images, so a pack left with no valid image goes as well.
  out.erase(std::remove_if(out.begin(), out.end(), [usage](const ImagePack &p) { return !p.hasUsage(usage); }),
            out.end());
  return out;
}

QString packLabel(const matrix::Client *client, const ImagePack &pack) {
  if (!pack.displayName.isEmpty())
    return pack.displayName;
  if (!pack.address)
    return i18n::t(QStringLiteral("emotions.personal_pack"));
  // Without a client, or when the room is not known to it, the generic "unknown" text below is
  // used.
  if (client)
    if (const matrix::Room *room = client->room(pack.address->roomId))
      return room->displayName();
  return i18n::t(QStringLiteral("common.unknown"));
}

// m.space.parent belongs here because withParents() follows it. Another event type read by
// relevantPacks() must be added too, or its changes would go unnoticed.
bool packsAffectedBy(const QString &type) {
  return type == QLatin1String(USER_EMOTES_TYPE) || type == QLatin1String(EMOTE_ROOMS_TYPE) ||
         type == QLatin1String(ROOM_EMOTES_TYPE) || type == QLatin1String("m.space.parent");
}

} // namespace hv::emoji
