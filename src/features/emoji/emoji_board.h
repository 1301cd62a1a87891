// What the emoji board shows (QML "EmojiBoardModel"): the groups of the chosen tab (recent
// emoji, the relevant packs, the eight Unicode groups; or the sticker packs), the search over
// them and the recording of recent emoji. Follows account-data and pack state changes.
#pragma once

#include "features/emoji/emoji_catalogue.h"
#include "features/emoji/image_packs.h"
#include "matrix/client.h"
#include "session/client/async_search.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantList>

namespace hv::emoji {

inline constexpr int RECENT_IN_BOARD = 21;
inline constexpr int SEARCH_MAX_MATCHES = 1000;
inline constexpr int SEARCH_SHOWN = 100;
inline constexpr int SEARCH_DEBOUNCE_MS = 200;
inline constexpr int SEARCH_QUERY_MAX = 50;

// One choosable item of the board.
struct BoardItem {
  enum Kind { Unicode, Custom, Sticker };
  Kind kind = Unicode;
  QString text;      // the emoji (Unicode)
  QString mxc;       // custom emoji and stickers
  QString shortcode;
  QString label;     // emoji label, or the image's body, or its shortcode
};

class EmojiBoardModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(hv::matrix::Client *client READ client WRITE setClient NOTIFY clientChanged)
  Q_PROPERTY(QStringList packRooms READ packRooms WRITE setPackRooms NOTIFY packRoomsChanged)
  // "emoji" or "sticker"
  Q_PROPERTY(QString tab READ tab WRITE setTab NOTIFY tabChanged)
  // Groups of the tab: key, labelKey or label, kind ("recent", "pack", "unicode", "search"),
  // avatar (image source of a pack), count.
  Q_PROPERTY(QVariantList groups READ groups NOTIFY groupsChanged)
  Q_PROPERTY(QString query READ query NOTIFY queryChanged)
  // A search result group is shown (also when it is empty).
  Q_PROPERTY(bool searching READ searching NOTIFY groupsChanged)
  Q_PROPERTY(QString catalogueError READ catalogueError CONSTANT)

public:
  explicit EmojiBoardModel(QObject *parent = nullptr);
  ~EmojiBoardModel() override;

  matrix::Client *client() const { return m_client; }
  void setClient(matrix::Client *c);
  QStringList packRooms() const { return m_packRooms; }
  void setPackRooms(const QStringList &rooms);
  QString tab() const { return m_tab; }
  void setTab(const QString &tab);
  QVariantList groups() const { return m_groupsVariant; }
  QString query() const { return m_query; }
  bool searching() const { return m_searching; }
  QString catalogueError() const;

  // The items of group `index`: kind ("unicode", "custom", "sticker"), text, mxc, shortcode,
  // label, image (an image source for custom images).
  Q_INVOKABLE QVariantList groupItems(int index) const;
  // Debounced; the text is cut to 50 characters; "" ends the search at once.
  Q_INVOKABLE void setQuery(const QString &query);
  // Runs the pending query now (tests and Enter).
  Q_INVOKABLE void flushQuery();
  Q_INVOKABLE void recordRecent(const QString &emoji);
  Q_INVOKABLE void reload();

  // For tests and the benchmark.
  int candidateCount() const { return int(m_candidates.size()); }
  bool searchRunning() const { return m_search.running(); }

signals:
  void clientChanged();
  void packRoomsChanged();
  void tabChanged();
  void groupsChanged();
  void queryChanged();
  // A new query's results: the view scrolls to the top.
  void searchStarted();

private:
  struct Group {
    QString key;
    QString labelKey;
    QString label;
    QString kind;
    QString avatar;
  };
  void rebuild();
  void rebuildCandidates();
  void publish();
  void startSearch();
  void onSearchResults(const QList<int> &indices, const QString &query);
  void onChanges(const matrix::ChangeSet &changes);

  QPointer<matrix::Client> m_client;
  QMetaObject::Connection m_changes;
  QStringList m_packRooms;
  QString m_tab = QStringLiteral("emoji");
  QString m_query;
  QString m_pendingQuery;
  bool m_searching = false;
  QList<Group> m_groups;
  QList<QList<BoardItem>> m_items;
  QVariantList m_groupsVariant;
  // Browsing groups, kept while a search result group is shown.
  QList<Group> m_browseGroups;
  QList<QList<BoardItem>> m_browseItems;
  QList<BoardItem> m_candidates;
  search::AsyncSearch m_search;
  QTimer m_debounce;
  // The recent list as last written, until the server's copy catches up.
  QJsonObject m_recentWritten;
};

search::SearchOptions boardSearchOptions();

} // namespace hv::emoji
