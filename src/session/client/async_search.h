// Incremental search over a list of items, each with one or more search texts. The walk runs
// in slices of about 8 ms so the interface stays responsive on long lists; every report is in
// relevance order.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace hv::search {

struct SearchOptions {
  int limit = 0; // 0: no limit
  bool contain = false;
  bool caseSensitive = false;
  bool normalizeUnicode = true;
  bool ignoreWhitespace = true;
};

inline constexpr int SEARCH_SLICE_MS = 8;
inline constexpr int SEARCH_CONTINUE_DELAY_MS = 1;

QString normalize(const QString &text, const SearchOptions &options);
// `query` is already normalised; the item's texts are normalised here. The first matching
// text is the item's matched text.
std::optional<QString> matchQuery(const QStringList &itemTexts, const QString &query, const SearchOptions &options);

struct SearchHit {
  int index = -1;          // into the searched list
  QString matchedText;     // normalised; empty when there is none
};
// Relevance order (stable): scored hits first, higher scores first, shorter matched text first.
QList<SearchHit> orderSearchItems(QList<SearchHit> hits, const QString &query);

class AsyncSearch : public QObject {
  Q_OBJECT
public:
  explicit AsyncSearch(QObject *parent = nullptr) : QObject(parent) {}

  void setItems(QList<QStringList> items) {
    m_items = std::move(items);
    m_itemsNormalized = false;
  }
  // Items whose texts are already `normalize`d with the options every search will use, so a
  // search over a long fixed list does not normalise the same texts on each keystroke.
  void setNormalizedItems(QList<QStringList> items) {
    m_items = std::move(items);
    m_itemsNormalized = true;
  }
  const QList<QStringList> &items() const { return m_items; }
  // Cancels the running search and starts a new one.
  void search(const QString &query, const SearchOptions &options = {});
  void cancel();
  bool running() const { return m_running; }

signals:
  // Indices into the item list, in relevance order.
  void resultsReady(const QList<int> &indices, const QString &query);
  void finished(const QString &query);

private:
  void runSlice(quint64 generation);
  void report();

  QList<QStringList> m_items;
  QString m_rawQuery;
  QString m_query;
  SearchOptions m_options;
  QList<SearchHit> m_hits;
  int m_pos = 0;
  quint64 m_generation = 0;
  bool m_running = false;
  bool m_itemsNormalized = false;
};

} // namespace hv::search
