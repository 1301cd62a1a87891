/*
 * Walks the item list in short time slices, collects the items whose texts contain or start with
 * the query, and reports their indices by rank. A new search first cancels the old one, normalises
 * the query and runs its first slice before returning; later slices continue from the saved
 * position through a timer. The item list has to stay the same while a search runs, because both
 * the position and the hits index into it.
 */
#include "session/client/async_search.h"

#include "session/client/matrix_helpers.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>

namespace hv::search {

// With the default options "Ann Lee" becomes "annlee", so a space typed or left out makes no
// difference.
QString normalize(const QString &text, const SearchOptions &options) {
  QString s = text.normalized(options.normalizeUnicode ? QString::NormalizationForm_KC : QString::NormalizationForm_C);
  if (!options.caseSensitive)
    s = helpers::interfaceLocale().toLower(s);
  if (options.ignoreWhitespace)
    s.erase(std::remove_if(s.begin(), s.end(), [](QChar c) { return c.isSpace(); }), s.end());
  return s;
}

std::optional<QString> matchQuery(const QStringList &itemTexts, const QString &query, const SearchOptions &options) {
  for (const QString &t : itemTexts) {
    const QString n = normalize(t, options);
    if (options.contain ? n.contains(query) : n.startsWith(query))
      return n;
  }
  return std::nullopt;
}

namespace {
struct BoundaryPatterns {
  QRegularExpression starts;
  QRegularExpression both;
  explicit BoundaryPatterns(const QString &query) {
    // Escaped, so a typed "a.b" is not a pattern that also finds "axb".
    const QString q = QRegularExpression::escape(query);
    const auto opt = QRegularExpression::UseUnicodePropertiesOption;
    // An underscore is a word character to \b, so the lookbehind is what lets "bob" count as a
    // word start in "my_bob".
    starts = QRegularExpression(QStringLiteral("(?:\\b|(?<=_))") + q, opt);
    both = QRegularExpression(QStringLiteral("(?:\\b|(?<=_))") + q + QStringLiteral("(?:\\b|(?=_))"), opt);
  }
};

// For the query "bob": "xbob" gets 1+2=3, "bobby" gets 3+4=7 and "bob" gets 7+8=15.
int scoreWith(const QString &matchedText, const QString &query, const BoundaryPatterns &p) {
  if (matchedText.isEmpty())
    return 0;
  int score = 1;
  if (matchedText.contains(query))
    score += 2;
  if (p.starts.match(matchedText).hasMatch()) {
    score += 4;
    if (p.both.match(matchedText).hasMatch())
      score += 8;
  }
  return score;
}
} // namespace

QList<SearchHit> orderSearchItems(QList<SearchHit> hits, const QString &query) {
  const BoundaryPatterns patterns(query);
  QList<std::pair<int, SearchHit>> scored;
  scored.reserve(hits.size());
  for (SearchHit &h : hits)
    scored.append({scoreWith(h.matchedText, query, patterns), std::move(h)});
  std::stable_sort(scored.begin(), scored.end(), [](const auto &a, const auto &b) {
    const bool aNone = a.second.matchedText.isEmpty(), bNone = b.second.matchedText.isEmpty();
    if (aNone != bNone)
      return bNone;
    if (a.first != b.first)
      return a.first > b.first;
    return a.second.matchedText.size() < b.second.matchedText.size();
  });
  QList<SearchHit> out;
  out.reserve(scored.size());
  for (auto &p : scored)
    out.append(std::move(p.second));
  return out;
}

void AsyncSearch::cancel() {
  // A slice still queued in a timer carries the old number and returns at once when it fires.
  ++m_generation;
  m_running = false;
  m_hits.clear();
  m_pos = 0;
}

void AsyncSearch::search(const QString &query, const SearchOptions &options) {
  cancel();
  m_rawQuery = query;
  m_options = options;
  m_query = normalize(query, options);
  if (m_query.isEmpty()) {
    emit resultsReady({}, m_rawQuery);
    emit finished(m_rawQuery);
    return;
  }
  m_running = true;
  runSlice(m_generation);
}

void AsyncSearch::report() {
  const QList<SearchHit> ordered = orderSearchItems(m_hits, m_query);
  QList<int> indices;
  indices.reserve(ordered.size());
  for (const SearchHit &h : ordered)
    indices.append(h.index);
  emit resultsReady(indices, m_rawQuery);
}

void AsyncSearch::runSlice(quint64 generation) {
  if (generation != m_generation || !m_running)
    return;
  QElapsedTimer slice;
  slice.start();
  const qsizetype before = m_hits.size();
  while (m_pos < m_items.size()) {
    const int i = m_pos++;
    std::optional<QString> matched;
    if (m_itemsNormalized) {
      for (const QString &t : m_items.at(i))
        if (m_options.contain ? t.contains(m_query) : t.startsWith(m_query)) {
          matched = t;
          break;
        }
    } else {
      matched = matchQuery(m_items.at(i), m_query, m_options);
    }
    if (matched) {
      m_hits.append(SearchHit{i, *matched});
      // The limit keeps the first matches in list order; ranking comes afterwards and only among
      // those.
      if (m_options.limit > 0 && m_hits.size() >= m_options.limit)
        break;
    }
    // When the last item has just been checked, the walk falls through to the final report instead
    // of queuing an empty slice.
    if (slice.elapsed() > SEARCH_SLICE_MS && m_pos < m_items.size()) {
      if (m_hits.size() > before)
        report();
      QTimer::singleShot(SEARCH_CONTINUE_DELAY_MS, this, [this, generation] { runSlice(generation); });
      return;
    }
  }
  // Hits already reported by earlier slices are not sent again, but a search without hits still
  // reports an empty list.
  if (m_hits.size() > before || m_hits.isEmpty())
    report();
  m_running = false;
  emit finished(m_rawQuery);
}

} // namespace hv::search
