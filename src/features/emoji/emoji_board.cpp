/*
 * Builds the groups and items of an emoji and sticker board and runs its search. rebuild gathers
 * recent emoji, image packs and the bundled catalogue into browse lists and a flat candidate list,
 * then publishes the browse lists or repeats the active search. A query waits in m_pendingQuery
 * until the debounce timer, flushQuery or a blank query applies it, and its results replace the
 * published groups. Groups and items are matched by index, as are candidates and the texts given
 * to m_search, so each pair must change together.
 */
#include "features/emoji/emoji_board.h"

#include "features/emoji/recent_emoji.h"
#include "features/media/media_url.h"
#include "matrix/client.h"

#include <QSize>

namespace hv::emoji {

using matrix::ChangeSet;
using matrix::Client;

namespace {
constexpr int PACK_IMAGE_PX = 48;

QVariantMap itemMap(const BoardItem &i) {
  // Indexed by BoardItem::Kind, so the order must match that enum.
  static const QString kinds[] = {QStringLiteral("unicode"), QStringLiteral("custom"), QStringLiteral("sticker")};
  QVariantMap m;
  m.insert(QStringLiteral("kind"), kinds[i.kind]);
  m.insert(QStringLiteral("text"), i.text);
  m.insert(QStringLiteral("mxc"), i.mxc);
  m.insert(QStringLiteral("shortcode"), i.shortcode);
  m.insert(QStringLiteral("label"), i.label);
  m.insert(QStringLiteral("image"),
           i.mxc.isEmpty() ? QString() : media::inlineImageUrl(i.mxc, QSize(PACK_IMAGE_PX, PACK_IMAGE_PX)));
  return m;
}

BoardItem fromEmoji(const IEmoji &e) { return BoardItem{BoardItem::Unicode, e.unicode, {}, e.shortcode, e.label}; }
} // namespace

search::SearchOptions boardSearchOptions() {
  search::SearchOptions o;
  o.limit = SEARCH_MAX_MATCHES;
  o.contain = true;
  return o;
}

EmojiBoardModel::EmojiBoardModel(QObject *parent) : QObject(parent) {
  m_debounce.setSingleShot(true);
  m_debounce.setInterval(SEARCH_DEBOUNCE_MS);
  connect(&m_debounce, &QTimer::timeout, this, &EmojiBoardModel::startSearch);
  connect(&m_search, &search::AsyncSearch::resultsReady, this, &EmojiBoardModel::onSearchResults);
  rebuild();
}

EmojiBoardModel::~EmojiBoardModel() = default;


void EmojiBoardModel::setClient(Client *c) {
  if (m_client == c)
    return;
  disconnect(m_changes);
  m_client = c;
  // The unconfirmed recent list belongs to the previous client and must not show up for, or be
  // written to, the next one.
  m_recentWritten = {};
  if (c)
    m_changes = connect(c, &Client::changesApplied, this, &EmojiBoardModel::onChanges);
  emit clientChanged();
  rebuild();
}

void EmojiBoardModel::setPackRooms(const QStringList &rooms) {
  if (m_packRooms == rooms)
    return;
  m_packRooms = rooms;
  emit packRoomsChanged();
  rebuild();
}

void EmojiBoardModel::setTab(const QString &tab) {
  // Any value other than "sticker" selects the emoji tab.
  const QString t = tab == QLatin1String("sticker") ? tab : QStringLiteral("emoji");
  if (m_tab == t)
    return;
  m_tab = t;
  emit tabChanged();
  rebuild();
}

QString EmojiBoardModel::catalogueError() const { return EmojiCatalogue::bundled().error(); }

void EmojiBoardModel::onChanges(const ChangeSet &changes) {
  // Collected over the whole change set, so many changes cost a single rebuild.
  bool affected = false;
  for (const auto &[type, content] : changes.accountData) {
    if (type == QLatin1String(RECENT_EMOJI_TYPE)) {
      // The own write has come back, so account data takes over again. After two quick picks the
      // echo of the first differs from m_recentWritten, and the newer list stays in use.
      if (content == m_recentWritten)
        m_recentWritten = {};
      affected = true;
    }
    affected = affected || packsAffectedBy(type);
  }
  for (const auto &rc : changes.rooms())
    for (const auto &s : rc.state)
      affected = affected || packsAffectedBy(s.type);
  if (affected)
    rebuild();
}

// The emoji tab shows recent emoji, then packs, then the catalogue groups; the sticker tab shows
// packs alone. Recent emoji are not added to the candidates, since the catalogue already supplies
// them and they would match twice.
void EmojiBoardModel::rebuild() {
  const ImageUsage usage = m_tab == QLatin1String("sticker") ? ImageUsage::Sticker : ImageUsage::Emoticon;
  const BoardItem::Kind imageKind = usage == ImageUsage::Sticker ? BoardItem::Sticker : BoardItem::Custom;
  m_browseGroups.clear();
  m_browseItems.clear();
  m_candidates.clear();
  const QList<ImagePack> packs = relevantPacks(m_client, usage, m_packRooms);
  const EmojiCatalogue &catalogue = EmojiCatalogue::bundled();
  if (usage == ImageUsage::Emoticon) {
    QList<BoardItem> recent;
    // An unconfirmed own list wins, because account data would still lack the latest pick.
    const QJsonObject recentContent = !m_recentWritten.isEmpty() ? m_recentWritten
                                      : m_client ? m_client->accountData(QString::fromLatin1(RECENT_EMOJI_TYPE))
                                                 : QJsonObject();
    for (const IEmoji *e : recentEmojis(recentContent, RECENT_IN_BOARD, catalogue))
      recent << fromEmoji(*e);
    m_browseGroups << Group{QStringLiteral("recent"), QStringLiteral("emotions.recent"), {}, QStringLiteral("recent"), {}};
    m_browseItems << recent;
  }
  for (const ImagePack &p : packs) {
    QList<BoardItem> items;
    for (const PackImage &img : p.imagesFor(usage)) {
      BoardItem item{imageKind, {}, img.url, img.shortcode, img.body.isEmpty() ? img.shortcode : img.body};
      items << item;
      m_candidates << item;
    }
    const QString avatar = p.avatarFor(usage);
    m_browseGroups << Group{QStringLiteral("pack:") + p.id, {}, packLabel(m_client, p), QStringLiteral("pack"),
                            avatar.isEmpty() ? QString() : media::inlineImageUrl(avatar, QSize(PACK_IMAGE_PX, PACK_IMAGE_PX))};
    m_browseItems << items;
  }
  if (usage == ImageUsage::Emoticon) {
    for (const EmojiGroup &g : catalogue.groups()) {
      QList<BoardItem> items;
      items.reserve(g.emoji.size());
      for (int i : g.emoji)
        items << fromEmoji(catalogue.emoji().at(i));
      m_browseGroups << Group{groupName(g.id), g.labelKey, {}, QStringLiteral("unicode"), {}};
      m_browseItems << items;
    }
    for (const IEmoji &e : catalogue.emoji())
      m_candidates << fromEmoji(e);
  }
  // Needs the finished candidate list and must precede startSearch, which would otherwise match
  // against the old texts.
  rebuildCandidates();
  if (m_searching)
    startSearch();
  else
    publish();
}

// Adds one text list per candidate in the same order, because results come back as positions in
// m_candidates. A Unicode item the catalogue does not find still adds an empty list, which keeps
// later positions right. A pack image cat labelled Happy cat is searched as ":cat:" and "Happy
// cat".
void EmojiBoardModel::rebuildCandidates() {
  const search::SearchOptions options = boardSearchOptions();
  const EmojiCatalogue &catalogue = EmojiCatalogue::bundled();
  QList<QStringList> texts;
  texts.reserve(m_candidates.size());
  for (const BoardItem &c : std::as_const(m_candidates)) {
    QStringList t;
    if (c.kind == BoardItem::Unicode) {
      if (const IEmoji *e = catalogue.byUnicode(c.text))
        t = EmojiCatalogue::searchTexts(*e);
    } else {
      t << QLatin1Char(':') + c.shortcode + QLatin1Char(':');
      if (c.label != c.shortcode)
        t << c.label;
    }
    for (QString &s : t)
      s = search::normalize(s, options);
    texts << t;
  }
  m_search.setNormalizedItems(std::move(texts));
}

void EmojiBoardModel::publish() {
  // The browse lists must not overwrite search results; startSearch publishes them once the query
  // is cleared.
  if (m_searching)
    return;
  m_groups = m_browseGroups;
  m_items = m_browseItems;
  m_groupsVariant.clear();
  for (int i = 0; i < m_groups.size(); ++i) {
    const Group &g = m_groups.at(i);
    m_groupsVariant << QVariantMap{{QStringLiteral("key"), g.key},       {QStringLiteral("labelKey"), g.labelKey},
                                   {QStringLiteral("label"), g.label},   {QStringLiteral("kind"), g.kind},
                                   {QStringLiteral("avatar"), g.avatar}, {QStringLiteral("count"), m_items.at(i).size()}};
  }
  emit groupsChanged();
}

QVariantList EmojiBoardModel::groupItems(int index) const {
  QVariantList out;
  // An index kept from before the groups changed may be out of range and gives an empty list.
  if (index < 0 || index >= m_items.size())
    return out;
  out.reserve(m_items.at(index).size());
  for (const BoardItem &i : m_items.at(index))
    out << itemMap(i);
  return out;
}

void EmojiBoardModel::setQuery(const QString &query) {
  const QString q = query.left(SEARCH_QUERY_MAX);
  m_pendingQuery = q;
  // Clearing the field returns to browsing at once; the timer is stopped so that it does not fire
  // for the old input.
  if (q.trimmed().isEmpty()) {
    m_debounce.stop();
    startSearch();
    return;
  }
  m_debounce.start();
}

void EmojiBoardModel::flushQuery() {
  // No running timer means that the latest query has already been applied.
  if (m_debounce.isActive()) {
    m_debounce.stop();
    startSearch();
  }
}

void EmojiBoardModel::startSearch() {
  // rebuild also gets here during a search, so a query still waiting for the timer may be applied
  // early.
  if (m_query != m_pendingQuery) {
    m_query = m_pendingQuery;
    emit queryChanged();
  }
  // Tested after normalizing, since that may leave nothing of the query. m_searching has to be
  // false before publish, which otherwise returns without doing anything.
  if (search::normalize(m_query, boardSearchOptions()).isEmpty()) {
    m_search.cancel();
    if (m_searching) {
      m_searching = false;
      publish();
    }
    return;
  }
  m_searching = true;
  emit searchStarted();
  m_search.search(m_query, boardSearchOptions());
}

void EmojiBoardModel::onSearchResults(const QList<int> &indices, const QString &query) {
  // Drops results of an earlier query and those arriving after the search was cleared, which would
  // replace the browse view.
  if (query != m_query || !m_searching)
    return;
  QList<BoardItem> shown;
  for (int i = 0; i < indices.size() && i < SEARCH_SHOWN; ++i)
    shown << m_candidates.at(indices.at(i));
  m_groups = {Group{QStringLiteral("search"), QStringLiteral("emotions.search_results"), {}, QStringLiteral("search"), {}}};
  m_items = {shown};
  m_groupsVariant = {QVariantMap{{QStringLiteral("key"), QStringLiteral("search")},
                                 {QStringLiteral("labelKey"), QStringLiteral("emotions.search_results")},
                                 {QStringLiteral("label"), QString()},
                                 {QStringLiteral("kind"), QStringLiteral("search")},
                                 {QStringLiteral("avatar"), QString()},
                                 {QStringLiteral("count"), shown.size()}}};
  emit groupsChanged();
}

void EmojiBoardModel::recordRecent(const QString &emoji) {
  if (!m_client || emoji.isEmpty())
    return;
  const QString type = QString::fromLatin1(RECENT_EMOJI_TYPE);
  // Building on the unconfirmed list keeps the first of two quick picks; account data may not
  // contain it yet.
  const QJsonObject base = m_recentWritten.isEmpty() ? m_client->accountData(type) : m_recentWritten;
  m_recentWritten = withRecentEmoji(base, emoji);
  QPointer<EmojiBoardModel> self(this);
  const QJsonObject written = m_recentWritten;
  m_client->setAccountData(type, written, [self, written](const Result<QJsonObject> &r) {
    if (r)
      return;
    qWarning("[EmojiBoard] failed to record a recent emoji");
    // Only the latest write may withdraw the list: if an older one fails after a newer pick, the
    // newer list stays. The rebuild then falls back to account data.
    if (self && self->m_recentWritten == written) {
      self->m_recentWritten = {};
      self->rebuild();
    }
  });
  // Shows the pick at once, before the server has answered.
  rebuild();
}

void EmojiBoardModel::reload() { rebuild(); }

} // namespace hv::emoji
