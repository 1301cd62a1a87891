/*
 * Turns the emoji JSON into one list, plus hash maps and per-group lists that hold positions in
 * it. bundled() calls fromFile(), which parses the file and hands its root object to fromJson(),
 * where rows are filtered and indexed in a single pass. Load failures come back as an empty
 * catalogue whose error() holds the reason. The lookups return pointers into the list, so those
 * must not outlive the catalogue they came from.
 */
#include "features/emoji/emoji_catalogue.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace hv::emoji {

namespace {
// This table and the next are indexed by the numeric value of EmojiGroupId, so their order must
// follow the enum; a mismatch would compile and mislabel groups.
constexpr std::array<const char *, EMOJI_GROUP_COUNT> GROUP_NAMES = {
    "People", "Nature", "Food", "Activity", "Travel", "Object", "Symbol", "Flag"};
constexpr std::array<const char *, EMOJI_GROUP_COUNT> GROUP_KEYS = {
    "emotions.group_people", "emotions.group_nature", "emotions.group_food", "emotions.group_activity",
    "emotions.group_travel", "emotions.group_object", "emotions.group_symbol", "emotions.group_flag"};
} // namespace

// A plain cast would not do: 0 and 1 both fold into People, and 5 is Travel while 6 is Activity,
// the reverse of the enum order.
std::optional<EmojiGroupId> groupFromDataSet(std::optional<int> g) {
  if (!g)
    return EmojiGroupId::Symbol;
  switch (*g) {
  case 0:
  case 1: return EmojiGroupId::People;
  case 3: return EmojiGroupId::Nature;
  case 4: return EmojiGroupId::Food;
  case 5: return EmojiGroupId::Travel;
  case 6: return EmojiGroupId::Activity;
  case 7: return EmojiGroupId::Object;
  case 8: return EmojiGroupId::Symbol;
  case 9: return EmojiGroupId::Flag;
  default: return std::nullopt;
  }
}

QString groupLabelKey(EmojiGroupId id) { return QString::fromLatin1(GROUP_KEYS[size_t(id)]); }
QString groupName(EmojiGroupId id) { return QString::fromLatin1(GROUP_NAMES[size_t(id)]); }

EmojiCatalogue::EmojiCatalogue() {
  for (int i = 0; i < EMOJI_GROUP_COUNT; ++i)
    m_groups[size_t(i)] = EmojiGroup{EmojiGroupId(i), groupLabelKey(EmojiGroupId(i)), {}};
}

EmojiCatalogue EmojiCatalogue::fromJson(const QJsonObject &data) {
  EmojiCatalogue c;
  const QJsonArray sets = data.value(QLatin1String("shortcodes")).toArray();
  const QJsonArray list = data.value(QLatin1String("emoji")).toArray();
  c.m_emoji.reserve(list.size());
  for (const QJsonValue &v : list) {
    const QJsonArray row = v.toArray();
    if (row.size() < 4 || !row.at(0).isString() || !row.at(2).isString())
      continue;
    // A group that is null, negative or fractional counts as not given, so the emoji lands in
    // Symbol; a whole number without a case in the switch drops it.
    const QJsonValue g = row.at(3);
    const std::optional<int> dataSetGroup =
        g.isDouble() && g.toInt(-1) >= 0 ? std::optional<int>(g.toInt()) : std::nullopt;
    const std::optional<EmojiGroupId> group = groupFromDataSet(dataSetGroup);
    // A missing version reads as 0 and passes; 15.0 is kept, 15.1 is not.
    if (!group || row.at(4).toDouble(0) > EMOJI_MAX_VERSION)
      continue;
    IEmoji e;
    e.unicode = row.at(0).toString();
    e.label = row.at(1).toString();
    e.hexcode = row.at(2).toString();
    e.group = *group;
    for (const QJsonValue &set : sets) {
      // The first set that knows the hexcode wins and the sets are not merged, even if its entry
      // holds no usable shortcode. An entry may be an array or a single string; toArray() on a
      // string is empty, so just one of the two branches adds anything.
      const QJsonValue codes = set.toObject().value(e.hexcode);
      if (codes.isUndefined())
        continue;
      for (const QJsonValue &sc : codes.toArray())
        if (sc.isString() && !sc.toString().isEmpty())
          e.shortcodes << sc.toString();
      if (codes.isString() && !codes.toString().isEmpty())
        e.shortcodes << codes.toString();
      break;
    }
    // Guarantees that first() below has an element.
    if (e.shortcodes.isEmpty())
      continue;
    e.shortcode = e.shortcodes.first();
    // The position the emoji gets once it is appended at the end of the loop body. If two emoji
    // share a shortcode, the later one takes over the map entry, while both stay in the list and
    // in their groups.
    const int index = int(c.m_emoji.size());
    c.m_byUnicode.insert(e.unicode, index);
    for (const QString &sc : std::as_const(e.shortcodes))
      c.m_byShortcode.insert(sc, index);
    c.m_groups[size_t(e.group)].emoji << index;
    c.m_emoji << std::move(e);
  }
  return c;
}

EmojiCatalogue EmojiCatalogue::fromFile(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    EmojiCatalogue c;
    c.m_error = QStringLiteral("cannot open %1: %2").arg(path, f.errorString());
    return c;
  }
  QJsonParseError pe;
  const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &pe);
  if (pe.error != QJsonParseError::NoError || !doc.isObject()) {
    EmojiCatalogue c;
    c.m_error = QStringLiteral("cannot parse %1: %2").arg(path, pe.errorString());
    return c;
  }
  EmojiCatalogue c = fromJson(doc.object());
  if (c.isEmpty())
    c.m_error = QStringLiteral("no emoji in %1").arg(path);
  return c;
}

QString EmojiCatalogue::bundledPath() { return QStringLiteral(":/data/emoji/emoji.json"); }

const EmojiCatalogue &EmojiCatalogue::bundled() {
  // Initialised once, even with several threads calling; a failed load is kept and not tried
  // again.
  static const EmojiCatalogue catalogue = [] {
    EmojiCatalogue c = fromFile(bundledPath());
    if (!c.error().isEmpty())
      qWarning("[EmojiBoard] emoji data failed to load: %s", qPrintable(c.error()));
    return c;
  }();
  return catalogue;
}

const IEmoji *EmojiCatalogue::byUnicode(const QString &text) const {
  const auto it = m_byUnicode.constFind(text);
  return it == m_byUnicode.cend() ? nullptr : &m_emoji.at(*it);
}

const IEmoji *EmojiCatalogue::byShortcode(const QString &shortcode) const {
  const auto it = m_byShortcode.constFind(shortcode);
  return it == m_byShortcode.cend() ? nullptr : &m_emoji.at(*it);
}

QStringList EmojiCatalogue::searchTexts(const IEmoji &e) {
  QStringList texts;
  texts.reserve(e.shortcodes.size() + 2);
  // Shortcodes "smile" and "happy" give ":smile:", the label, "smile", "happy": two more texts
  // than shortcodes, as reserved above.
  texts << QLatin1Char(':') + e.shortcode + QLatin1Char(':') << e.label;
  texts << e.shortcodes;
  return texts;
}

} // namespace hv::emoji
