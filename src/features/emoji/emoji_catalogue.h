// The Unicode emoji catalogue: the bundled compact emoji data with its two shortcode sets,
// sorted into the board's eight groups. Built once per process from the resource the build
// converts from the emoji data package; a resource that does not load leaves it empty.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace hv::emoji {

enum class EmojiGroupId { People, Nature, Food, Activity, Travel, Object, Symbol, Flag };
inline constexpr int EMOJI_GROUP_COUNT = 8;
// The newest Emoji version the colour emoji font the program is set up with (Debian's Noto
// Color Emoji 2.042) draws; newer emoji would show as empty buttons and are left out.
inline constexpr double EMOJI_MAX_VERSION = 15.0;

struct IEmoji {
  QString unicode;
  QString label;
  QString hexcode;
  EmojiGroupId group = EmojiGroupId::Symbol;
  QString shortcode;      // the first of `shortcodes`
  QStringList shortcodes; // never empty
};

struct EmojiGroup {
  EmojiGroupId id;
  QString labelKey;
  QList<int> emoji; // indices into the catalogue, data-set order
};

// The data set's group number (nullopt: none given) to the board's group; nullopt for groups
// the board leaves out (the skin-tone components).
std::optional<EmojiGroupId> groupFromDataSet(std::optional<int> dataSetGroup);
QString groupLabelKey(EmojiGroupId id);
QString groupName(EmojiGroupId id); // "People", ... for tests and object names

class EmojiCatalogue {
public:
  // From the compact resource: {"emoji": [[unicode, label, hexcode, group, version], ...],
  // "shortcodes": [{hexcode: [shortcode, ...]}, ...]} (sets in lookup order).
  static EmojiCatalogue fromJson(const QJsonObject &data);
  // The file at `path`; empty with `error` set when it cannot be read or parsed.
  static EmojiCatalogue fromFile(const QString &path);
  // The bundled catalogue, loaded on first use.
  static const EmojiCatalogue &bundled();
  static QString bundledPath();

  bool isEmpty() const { return m_emoji.isEmpty(); }
  QString error() const { return m_error; }
  const QList<IEmoji> &emoji() const { return m_emoji; }
  const std::array<EmojiGroup, EMOJI_GROUP_COUNT> &groups() const { return m_groups; }
  const IEmoji *byUnicode(const QString &text) const;
  const IEmoji *byShortcode(const QString &shortcode) const;
  // Search texts of an emoji: its shortcode between colons, its label and every shortcode.
  static QStringList searchTexts(const IEmoji &e);

private:
  QList<IEmoji> m_emoji;
  std::array<EmojiGroup, EMOJI_GROUP_COUNT> m_groups;
  QHash<QString, int> m_byUnicode;
  QHash<QString, int> m_byShortcode;
  QString m_error;
  EmojiCatalogue();
};

} // namespace hv::emoji
