// Custom emoji and sticker packs in the community image-pack format: the personal pack
// (account data `im.ponies.user_emotes`), global packs (rooms' packs the user listed in
// `im.ponies.emote_rooms`) and the `im.ponies.room_emotes` state events of a room and its
// parent spaces.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace hv::matrix {
class Client;
}

namespace hv::emoji {

inline constexpr auto USER_EMOTES_TYPE = "im.ponies.user_emotes";
inline constexpr auto EMOTE_ROOMS_TYPE = "im.ponies.emote_rooms";
inline constexpr auto ROOM_EMOTES_TYPE = "im.ponies.room_emotes";

enum class ImageUsage { Emoticon = 1, Sticker = 2 };
using ImageUsages = int; // bit set of ImageUsage

struct PackImage {
  QString shortcode;
  QString url; // a well-formed mxc:// URI
  QString body;
  ImageUsages usages = 0;
  QJsonObject info;
};

struct PackAddress {
  QString roomId;
  QString stateKey;
  bool operator==(const PackAddress &) const = default;
};

struct ImagePack {
  QString id; // the user's ID for the personal pack, the state event's ID for room packs
  std::optional<PackAddress> address;
  QString displayName;
  QString avatarUrl;
  QString attribution;
  ImageUsages usages = 0; // the pack's own known values
  QList<PackImage> images; // sorted by shortcode
  bool deleted = false;

  // The pack's avatar for a usage: `avatar_url`, else the first image of that usage.
  QString avatarFor(ImageUsage usage) const;
  QList<PackImage> imagesFor(ImageUsage usage) const;
  bool hasUsage(ImageUsage usage) const;
};

// Images whose `url` is not a string or not a well-formed mxc URI are left out; a content with
// neither `pack` nor `images` is a deleted pack.
ImagePack parsePack(const QString &id, const QJsonObject &content, std::optional<PackAddress> address = {});

// Packs for a usage in the board's order: the personal pack, the global packs, then the room
// packs of `roomIds` (each room with its parent spaces) that are not already global; packs
// without an image of that usage are dropped.
QList<ImagePack> relevantPacks(const matrix::Client *client, ImageUsage usage, const QStringList &roomIds);
// `display_name`; "Personal Pack" for the personal pack; the holding room's name; else "".
QString packLabel(const matrix::Client *client, const ImagePack &pack);
// Account-data or state changes that may change `relevantPacks` for these rooms.
bool packsAffectedBy(const QString &type);

} // namespace hv::emoji
