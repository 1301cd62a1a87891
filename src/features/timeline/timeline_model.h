// The list model of the open room's rows. Rows carry a few cheap values; the heavy part of a row
// (body blocks, system text, reply quote, chips, poll) is built on the first `data` call for it,
// so a view builds only the rows it shows. A new derivation keeps every built row whose inputs
// did not change, and the model announces only the rows that were inserted, removed or changed.
#pragma once

#include "features/timeline/feed.h"

#include <QAbstractListModel>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

namespace hv::timeline {

struct RowInput {
  QString eventId; // local echoes: "~" + transaction ID
  RowKind kind = RowKind::Bubble;
  FeedEvent ev;
  QJsonObject edit;
  QList<ReactionKeyEntry> reactions;
  QHash<QString, QSet<QString>> votes;
  CallSummary call;
  bool showTail = false;
  bool isOwn = false;
  bool isLastOwn = false;
  QString dayLabel; // empty: no divider
  QString readBy;   // first other reader whose receipt points here
  bool pollEnded = false;
  QString highlight; // the in-chat search text its body marks, empty for none
  size_t signature = 0;
};

// A hash of everything a row's drawing depends on.
size_t rowSignature(const RowInput &row);

class TimelineModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
  enum Role {
    EventIdRole = Qt::UserRole + 1,
    KindRole,
    ShowTailRole,
    DayLabelRole,
    IsOwnRole,
    SenderRole,
    TimestampRole,
    HighlightedRole,
    ContentRole,
  };
  using Builder = std::function<QVariantMap(const RowInput &)>;

  explicit TimelineModel(QObject *parent = nullptr);

  void setBuilder(Builder b) { m_builder = std::move(b); }
  // Replaces the rows; keeps built content of unchanged rows (matched by event ID and signature).
  void setRows(std::vector<RowInput> rows);
  void clear();
  // Live changes: drops rows by ID, replaces rows by ID (content kept when the signature is the
  // same), adds rows at the end.
  void patchRows(const QStringList &removed, std::vector<RowInput> updates, std::vector<RowInput> appended);

  int rowCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  int count() const { return int(m_rows.size()); }
  Q_INVOKABLE int rowOf(const QString &eventId) const;
  Q_INVOKABLE QString eventIdAt(int row) const;
  const RowInput *rowAt(int row) const;
  void setHighlighted(const QString &eventId);
  // Drops the built content of one row (its inputs did not change but something it shows
  // became ready, such as a formatted body parsed off the interface thread) and announces it.
  void rebuildContent(const QString &eventId);
  QString highlighted() const { return m_highlighted; }
  // Rows built since the model was made (benchmarks and tests).
  quint64 buildCount() const { return m_builds; }
  bool isBuilt(int row) const;

signals:
  void countChanged();

private:
  struct Row {
    RowInput input;
    mutable std::shared_ptr<const QVariantMap> built;
  };
  std::vector<Row> m_rows;
  QHash<QString, int> m_index;
  Builder m_builder;
  QString m_highlighted;
  mutable quint64 m_builds = 0;
  void reindex();
};

} // namespace hv::timeline
