/*
 * Keeps the feed's rows in a vector with an ID-to-row index, and turns each new row list into the
 * smallest insert, remove and change notices it can. Inputs are compared by signature: when a
 * row's signature is the same, its built content survives; when it differs, the content is dropped
 * and the view is told. Whole lists come in through setRows and live deltas through patchRows, and
 * both fill in signatures the caller left at 0. Content is made only when a view reads
 * ContentRole, by the installed builder, and is then cached beside the input.
 */
#include "features/timeline/timeline_model.h"

#include "matrix/events.h"

#include <QMetaProperty>
#include <algorithm>

namespace hv::timeline {

namespace {
// The shifted copies of h make the order of the calls count, so equal values in swapped fields
// still give different hashes.
inline void mix(size_t &h, size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); }

// Decides which fields toMap keeps. A part left as an invalid variant, a zero or an empty list is
// dropped, while a type not named here, such as an empty map, is kept.
bool carriesSomething(const QVariant &v) {
  switch (v.typeId()) {
  case QMetaType::UnknownType: return false;
  case QMetaType::Bool: return v.toBool();
  case QMetaType::Int:
  case QMetaType::Double: return v.toDouble() != 0;
  case QMetaType::QString: return !v.toString().isEmpty();
  case QMetaType::QVariantList: return !v.toList().isEmpty();
  default: return true;
  }
}
} // namespace

// Walks the gadget's declared properties, so a field is exported only if it has a Q_PROPERTY line.
QVariantMap RowContent::toMap() const {
  QVariantMap out;
  const QMetaObject &mo = staticMetaObject;
  for (int i = mo.propertyOffset(); i < mo.propertyCount(); ++i) {
    const QMetaProperty p = mo.property(i);
    const QVariant v = p.readOnGadget(this);
    if (carriesSomething(v))
      out.insert(QString::fromLatin1(p.name()), v);
  }
  return out;
}

size_t rowSignature(const RowInput &r) {
  size_t h = qHash(r.eventId);
  mix(h, size_t(r.kind));
  // The shown event changes in place only when it is decrypted (type, failure flag), redacted
  // (content emptied) or confirmed (delivery); its text never changes on its own, edits come as
  // their own events. So the body is not read here.
  mix(h, qHash(matrix::eventType(r.ev.event)));
  mix(h, size_t(matrix::eventContent(r.ev.event).size()));
  mix(h, size_t(r.ev.decryptionFailed));
  mix(h, size_t(r.ev.delivery));
  // An edit is its own event, so its ID stands for the replacement text and a newer edit changes
  // the signature.
  mix(h, qHash(matrix::eventId(r.edit)));
  mix(h, size_t(r.threadReplies));
  for (const auto &k : r.reactions) {
    mix(h, qHash(k.key));
    for (const QString &s : k.senders)
      mix(h, qHash(s));
  }
  for (auto it = r.votes.begin(); it != r.votes.end(); ++it) {
    size_t v = qHash(it.key());
    for (const QString &s : *it)
      v ^= qHash(s); // sets are unordered
    mix(h, v);
  }
  mix(h, size_t(r.call.isVideo) | size_t(r.call.rejected) << 1);
  // The -1 keeps "not answered" apart from a real timestamp of 0.
  mix(h, size_t(r.call.answeredTs.value_or(-1)));
  mix(h, size_t(r.call.endedTs.value_or(-1)));
  // One bit per flag: an own row with a tail that is also the last own one gives 1 + 2 + 4 = 7.
  mix(h, size_t(r.showTail) | size_t(r.isOwn) << 1 | size_t(r.isLastOwn) << 2);
  mix(h, qHash(r.dayLabel));
  mix(h, qHash(r.readBy));
  mix(h, size_t(r.pollEnded));
  mix(h, qHash(r.highlight));
  return h;
}

// The static local registers the converter once per process, however many models are made.
TimelineModel::TimelineModel(QObject *parent) : QAbstractListModel(parent) {
  // Code that reads a row as a map (checks, the accessible name) gets its fields by name.
  static const bool converts = QMetaType::registerConverter<RowContent, QVariantMap>(&RowContent::toMap);
  Q_UNUSED(converts);
}

// Needed after any insert or removal that shifts rows, since the index stores plain row numbers.
void TimelineModel::reindex() {
  m_index.clear();
  m_index.reserve(qsizetype(m_rows.size()));
  for (size_t i = 0; i < m_rows.size(); ++i)
    m_index.insert(m_rows[i].input.eventId, int(i));
}

// Example: old A B C, new X Y A B D. X and Y go in at the front as one insert, the common prefix
// is then X Y A B, C is removed at row 4 and D inserted at row 4.
void TimelineModel::setRows(std::vector<RowInput> rows) {
  for (auto &r : rows)
    if (!r.signature)
      r.signature = rowSignature(r);
  const int oldCount = int(m_rows.size());
  // History arrives at the front: insert the rows before the old first row on their own, so
  // everything after them is matched as a common run.
  if (!m_rows.empty()) {
    size_t k = 0;
    while (k < rows.size() && rows[k].eventId != m_rows.front().input.eventId)
      ++k;
    // A leading row the model already holds rules out the front insert, which would put its ID in
    // twice; the general path below then handles the list.
    if (k > 0 && k < rows.size() && !m_index.contains(rows[0].eventId)) {
      size_t front = 0;
      while (front < k && !m_index.contains(rows[front].eventId))
        ++front;
      if (front == k) {
        beginInsertRows({}, 0, int(k - 1));
        std::vector<Row> fresh;
        fresh.reserve(k);
        // Copied, not moved: the prefix pass below still compares and consumes these entries of
        // `rows`.
        for (size_t i = 0; i < k; ++i)
          fresh.push_back(Row{rows[i], nullptr});
        m_rows.insert(m_rows.begin(), std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
        endInsertRows();
        reindex();
      }
    }
  }
  // Live events arrive at the back: keep the common ends.
  size_t prefix = 0;
  while (prefix < m_rows.size() && prefix < rows.size() && m_rows[prefix].input.eventId == rows[prefix].eventId)
    ++prefix;
  size_t suffix = 0;
  // Subtracting the prefix on both sides stops the two runs from overlapping, so the middle sizes
  // below cannot go negative.
  while (suffix < m_rows.size() - prefix && suffix < rows.size() - prefix &&
         m_rows[m_rows.size() - 1 - suffix].input.eventId == rows[rows.size() - 1 - suffix].eventId)
    ++suffix;

  auto refresh = [&](size_t oldIdx, RowInput &&in) -> bool {
    Row &row = m_rows[oldIdx];
    const bool changed = row.input.signature != in.signature;
    // The input is replaced even when the signatures match, because the signature leaves some of
    // it out.
    row.input = std::move(in);
    if (changed)
      row.built.reset();
    return changed;
  };
  std::vector<int> changed;
  for (size_t i = 0; i < prefix; ++i)
    if (refresh(i, std::move(rows[i])))
      changed.push_back(int(i));
  const size_t oldMiddle = m_rows.size() - prefix - suffix;
  const size_t newMiddle = rows.size() - prefix - suffix;
  // Suffix rows, addressed from the end of both lists.
  std::vector<RowInput> suffixRows;
  for (size_t k = 0; k < suffix; ++k)
    suffixRows.push_back(std::move(rows[rows.size() - suffix + k]));

  if (oldMiddle > 0) {
    beginRemoveRows({}, int(prefix), int(prefix + oldMiddle - 1));
    m_rows.erase(m_rows.begin() + qsizetype(prefix), m_rows.begin() + qsizetype(prefix + oldMiddle));
    endRemoveRows();
  }
  if (newMiddle > 0) {
    beginInsertRows({}, int(prefix), int(prefix + newMiddle - 1));
    std::vector<Row> fresh;
    fresh.reserve(newMiddle);
    for (size_t i = prefix; i < prefix + newMiddle; ++i)
      fresh.push_back(Row{std::move(rows[i]), nullptr});
    m_rows.insert(m_rows.begin() + qsizetype(prefix), std::make_move_iterator(fresh.begin()),
                  std::make_move_iterator(fresh.end()));
    endInsertRows();
  }
  // Refreshed only now, when the middle has its final size, so the row numbers noted for
  // dataChanged are final too.
  for (size_t k = 0; k < suffix; ++k) {
    const size_t idx = prefix + newMiddle + k;
    if (refresh(idx, std::move(suffixRows[k])))
      changed.push_back(int(idx));
  }
  reindex();
  // Announced after reindex, so a view that reacts by calling rowOf gets current positions.
  for (int i : changed) {
    const QModelIndex ix = index(i);
    emit dataChanged(ix, ix);
  }
  if (oldCount != int(m_rows.size()))
    emit countChanged();
}

// The three steps run in order: removals, then updates, then appends. An update whose ID has no
// row is skipped, not inserted. Appended IDs are not checked against existing rows, so the caller
// must pass new ones.
void TimelineModel::patchRows(const QStringList &removed, std::vector<RowInput> updates, std::vector<RowInput> appended) {
  const int oldCount = int(m_rows.size());
  std::vector<int> gone;
  for (const QString &id : removed) {
    const int r = rowOf(id);
    if (r >= 0)
      gone.push_back(r);
  }
  // Highest row first, so each erase leaves the remaining numbers valid: with 2 and 5, erasing 5
  // does not move 2. Sorting also lets unique drop an ID listed twice.
  std::sort(gone.begin(), gone.end(), std::greater<int>());
  gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
  for (int r : gone) {
    beginRemoveRows({}, r, r);
    m_rows.erase(m_rows.begin() + r);
    endRemoveRows();
  }
  // The updates look rows up by ID, so the index has to be right before they run.
  if (!gone.empty())
    reindex();
  for (RowInput &in : updates) {
    const int r = rowOf(in.eventId);
    if (r < 0)
      continue;
    if (!in.signature)
      in.signature = rowSignature(in);
    Row &row = m_rows[size_t(r)];
    const bool changed = row.input.signature != in.signature;
    row.input = std::move(in);
    if (changed) {
      row.built.reset();
      emit dataChanged(index(r), index(r));
    }
  }
  if (!appended.empty()) {
    const int first = int(m_rows.size());
    beginInsertRows({}, first, first + int(appended.size()) - 1);
    for (RowInput &in : appended) {
      if (!in.signature)
        in.signature = rowSignature(in);
      m_index.insert(in.eventId, int(m_rows.size()));
      m_rows.push_back(Row{std::move(in), nullptr});
    }
    endInsertRows();
  }
  if (oldCount != int(m_rows.size()))
    emit countChanged();
}

// The highlighted ID stays set, so a row with that ID added later shows highlighted.
void TimelineModel::clear() {
  if (m_rows.empty())
    return;
  beginResetModel();
  m_rows.clear();
  m_index.clear();
  endResetModel();
  emit countChanged();
}

// A valid parent is a row of this flat list, and rows have no children.
int TimelineModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant TimelineModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() < 0 || size_t(index.row()) >= m_rows.size())
    return {};
  const Row &row = m_rows[size_t(index.row())];
  const RowInput &in = row.input;
  switch (role) {
  case EventIdRole:
    return in.eventId;
  case KindRole:
    return in.kind == RowKind::Call           ? QStringLiteral("call")
           : in.kind == RowKind::System       ? QStringLiteral("system")
           : in.kind == RowKind::Verification ? QStringLiteral("verification")
                                              : QStringLiteral("bubble");
  case ShowTailRole:
    return in.showTail;
  case DayLabelRole:
    return in.dayLabel;
  case IsOwnRole:
    return in.isOwn;
  case SenderRole:
    return matrix::eventSender(in.ev.event);
  case TimestampRole:
    return double(matrix::originServerTs(in.ev.event));
  case HighlightedRole:
    return !m_highlighted.isEmpty() && in.eventId == m_highlighted;
  case ContentRole:
    // `built` is mutable so this const read can fill it. Without a builder an empty content is
    // cached, and it stays until the row changes or is rebuilt, so the builder belongs in place
    // before views read.
    if (!row.built) {
      row.built = std::make_shared<const RowContent>(m_builder ? m_builder(in) : RowContent{});
      ++m_builds;
    }
    return QVariant::fromValue(*row.built);
  default:
    return {};
  }
}

QHash<int, QByteArray> TimelineModel::roleNames() const {
  return {{EventIdRole, "eventId"},   {KindRole, "kind"},         {ShowTailRole, "showTail"},
          {DayLabelRole, "dayLabel"}, {IsOwnRole, "isOwn"},       {SenderRole, "sender"},
          {TimestampRole, "timestamp"}, {HighlightedRole, "highlighted"}, {ContentRole, "content"}};
}

int TimelineModel::rowOf(const QString &eventId) const { return m_index.value(eventId, -1); }

QString TimelineModel::eventIdAt(int row) const {
  return row >= 0 && size_t(row) < m_rows.size() ? m_rows[size_t(row)].input.eventId : QString();
}

// The pointer goes into the row vector, so it must not be kept across a call that changes the
// rows.
const RowInput *TimelineModel::rowAt(int row) const {
  return row >= 0 && size_t(row) < m_rows.size() ? &m_rows[size_t(row)].input : nullptr;
}

bool TimelineModel::isBuilt(int row) const {
  return row >= 0 && size_t(row) < m_rows.size() && m_rows[size_t(row)].built != nullptr;
}

// A row not built yet needs nothing, as its first read runs the builder anyway. Only ContentRole
// is announced because the input is untouched.
void TimelineModel::rebuildContent(const QString &eventId) {
  const int r = rowOf(eventId);
  if (r < 0 || !m_rows[size_t(r)].built)
    return;
  m_rows[size_t(r)].built.reset();
  emit dataChanged(index(r), index(r), {ContentRole});
}

// The new ID is stored before the signals, since views read the role back while handling them. The
// old and the new row are both announced, so one loses the mark as the other gains it; an empty ID
// just clears it.
void TimelineModel::setHighlighted(const QString &eventId) {
  const QString old = m_highlighted;
  m_highlighted = eventId;
  for (const QString &id : {old, eventId}) {
    const int r = rowOf(id);
    if (r >= 0)
      emit dataChanged(index(r), index(r), {HighlightedRole});
  }
}

} // namespace hv::timeline
