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
  int threadReplies = 0; // replies of the thread this message starts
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

// What one row shows, as QML reads it (role "content"): a typed value, so a delegate reads the
// fields it draws instead of converting a whole map per binding. Parts a row may lack (media,
// reply, poll, pure emotions, blocks) are invalid variants, which QML reads as undefined.
struct RowContent {
  Q_GADGET
  Q_PROPERTY(QString time MEMBER time)
  Q_PROPERTY(QString a11yName MEMBER a11yName)
  // System rows
  Q_PROPERTY(QString text MEMBER text)
  Q_PROPERTY(QString icon MEMBER icon)
  // Call rows
  Q_PROPERTY(QString title MEMBER title)
  Q_PROPERTY(QString status MEMBER status)
  Q_PROPERTY(QString kindIcon MEMBER kindIcon)
  Q_PROPERTY(QString directionIcon MEMBER directionIcon)
  Q_PROPERTY(bool missed MEMBER missed)
  Q_PROPERTY(bool outgoing MEMBER outgoing)
  // Bubbles
  Q_PROPERTY(QString senderName MEMBER senderName)
  Q_PROPERTY(QString senderAvatar MEMBER senderAvatar)
  Q_PROPERTY(QString senderId MEMBER senderId)
  Q_PROPERTY(QString eventId MEMBER eventId)
  Q_PROPERTY(bool actionable MEMBER actionable)
  Q_PROPERTY(bool edited MEMBER edited)
  Q_PROPERTY(QString msgtype MEMBER msgtype)
  Q_PROPERTY(QVariant media MEMBER media)
  Q_PROPERTY(double timestampMs MEMBER timestampMs)
  Q_PROPERTY(bool decryptFailed MEMBER decryptFailed)
  Q_PROPERTY(QString failureReason MEMBER failureReason)
  Q_PROPERTY(QString plainText MEMBER plainText)
  Q_PROPERTY(QVariant reply MEMBER reply)
  Q_PROPERTY(QVariant poll MEMBER poll)
  Q_PROPERTY(QVariant pureEmotions MEMBER pureEmotions)
  Q_PROPERTY(bool formattedPending MEMBER formattedPending)
  Q_PROPERTY(QVariant blocks MEMBER blocks)
  Q_PROPERTY(int spoilerCount MEMBER spoilerCount)
  Q_PROPERTY(QVariantList reactions MEMBER reactions)
  Q_PROPERTY(QString readBy MEMBER readBy)
  Q_PROPERTY(QString readByTooltip MEMBER readByTooltip)
  Q_PROPERTY(QString delivery MEMBER delivery)
  Q_PROPERTY(QString txnId MEMBER txnId)
  Q_PROPERTY(bool isOwn MEMBER isOwn)
  Q_PROPERTY(bool isPoll MEMBER isPoll)
  Q_PROPERTY(QString threadRootId MEMBER threadRootId)
  Q_PROPERTY(int threadReplyCount MEMBER threadReplyCount)
  Q_PROPERTY(QString copyText MEMBER copyText)
public:
  QString time, a11yName;
  QString text, icon;
  QString title, status, kindIcon, directionIcon;
  bool missed = false, outgoing = false;
  QString senderName, senderAvatar, senderId, eventId;
  // A server event (not a local echo): the message actions apply to it.
  bool actionable = false;
  bool edited = false;
  QString msgtype;
  QVariant media;
  double timestampMs = 0;
  bool decryptFailed = false;
  QString failureReason, plainText;
  QVariant reply, poll, pureEmotions;
  bool formattedPending = false;
  QVariant blocks;
  int spoilerCount = 0;
  QVariantList reactions;
  QString readBy, readByTooltip, delivery;
  // A message still in the send queue (a local echo): its transaction, for retry and delete.
  QString txnId;
  bool isOwn = false, isPoll = false;
  QString threadRootId, copyText;
  int threadReplyCount = 0;

  // The fields that carry something (no empty texts, false flags, zeros or missing parts), by
  // name: for checks and dumps. Also what converting the value to a QVariantMap gives.
  QVariantMap toMap() const;
  bool operator==(const RowContent &) const = default;
};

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
  using Builder = std::function<RowContent(const RowInput &)>;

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
    mutable std::shared_ptr<const RowContent> built;
  };
  std::vector<Row> m_rows;
  QHash<QString, int> m_index;
  Builder m_builder;
  QString m_highlighted;
  mutable quint64 m_builds = 0;
  void reindex();
};

} // namespace hv::timeline

Q_DECLARE_METATYPE(hv::timeline::RowContent)
