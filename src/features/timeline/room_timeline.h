// The open room's message feed for the chat view (QML "RoomTimeline"): derives the rows from the
// client's window after every relevant change, loads the first history page when a room opens
// (and more when the view scrolls up), sends read receipts once per burst of live events,
// filters by the in-room search, and jumps to an event or a date.
#pragma once

#include "features/timeline/body_parser.h"
#include "features/timeline/feed.h"
#include "features/timeline/timeline_model.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include "matrix/client.h"

namespace hv::timeline {

inline constexpr int HISTORY_PAGE = 100;
inline constexpr int RECEIPT_DEBOUNCE_MS = 1000;
inline constexpr int LOAD_UNTIL_ROUNDS = 12;

class RoomTimeline : public QObject {
  Q_OBJECT
  Q_PROPERTY(hv::matrix::Client *client READ client WRITE setClient NOTIFY clientChanged)
  Q_PROPERTY(QString roomId READ roomId WRITE setRoomId NOTIFY roomIdChanged)
  Q_PROPERTY(hv::timeline::TimelineModel *model READ model CONSTANT)
  Q_PROPERTY(QString searchQuery READ searchQuery WRITE setSearchQuery NOTIFY searchQueryChanged)
  Q_PROPERTY(bool showReadReceipts READ showReadReceipts WRITE setShowReadReceipts NOTIFY showReadReceiptsChanged)
  Q_PROPERTY(bool loadingHistory READ loadingHistory NOTIFY loadingHistoryChanged)
  Q_PROPERTY(bool reachedStart READ reachedStart NOTIFY messagesChanged)
  Q_PROPERTY(bool hasDecryptionErrors READ hasDecryptionErrors NOTIFY messagesChanged)
  Q_PROPERTY(QString ownUserId READ ownUserId NOTIFY clientChanged)
  Q_PROPERTY(bool jumping READ jumping NOTIFY jumpingChanged)

public:
  explicit RoomTimeline(QObject *parent = nullptr);
  ~RoomTimeline() override;

  matrix::Client *client() const { return m_client; }
  void setClient(matrix::Client *c);
  QString roomId() const { return m_roomId; }
  void setRoomId(const QString &id);
  TimelineModel *model() const { return m_model; }
  QString searchQuery() const { return m_query; }
  void setSearchQuery(const QString &q);
  bool showReadReceipts() const { return m_showReadReceipts; }
  void setShowReadReceipts(bool on);
  bool loadingHistory() const { return m_paginating > 0; }
  bool reachedStart() const;
  bool hasDecryptionErrors() const { return m_decryptionErrors; }
  QString ownUserId() const;
  bool jumping() const { return m_jumping; }
  const Feed &feed() const { return m_feed; }
  bool isLoaded(const QString &roomId) const { return m_loaded.contains(roomId); }
  // Redaction-recovery list of the account, when the start-up installs one.
  void setTombstoneCheck(TombstoneCheck check) { m_tombstoned = std::move(check); }

  // One older page (the view reached the top). At most one in flight.
  Q_INVOKABLE void loadOlder();
  // Receipt for the newest event of the window: m.read, or m.read.private with receipts hidden.
  Q_INVOKABLE void sendReadReceipt();
  // A reaction chip: redacts the user's own reaction with that key, or sends one.
  Q_INVOKABLE void sendReaction(const QString &eventId, const QString &key);
  // A poll answer (a later vote of the same user replaces the earlier one).
  Q_INVOKABLE void sendPollVote(const QString &pollEventId, const QString &answerId);
  // Who reacted with what, for the reaction viewer: key, emotion, count, users (userId, name,
  // avatarUrl), keys in first-seen order.
  Q_INVOKABLE QVariantList reactionDetails(const QString &eventId) const;
  Q_INVOKABLE void jumpToEvent(const QString &eventId);
  // Local-midnight target (ms) through the homeserver's timestamp lookup.
  Q_INVOKABLE void jumpToDate(double targetMs);
  Q_INVOKABLE double lastWeekTarget() const;
  Q_INVOKABLE double lastMonthTarget() const;
  Q_INVOKABLE double midnightOf(int year, int month, int day) const;
  // Pages back until the event is in the window (at most 12 pages); `done(found)`.
  void loadUntilEvent(const QString &eventId, std::function<void(bool)> done);
  // Derives everything again (a redaction that failed brings its row back).
  Q_INVOKABLE void refresh() {
    invalidateFeed();
    derive();
  }
  // Re-derives now (tests; changes schedule it for the next event-loop turn themselves).
  void deriveNow();
  // Full derivations so far (tests: a live event must not need one).
  quint64 fullDerives() const { return m_fullDerives; }
  // Formatted bodies still being parsed off the interface thread (tests).
  int bodiesPending() const { return m_bodies->pending(); }

signals:
  void clientChanged();
  void roomIdChanged();
  void searchQueryChanged();
  void showReadReceiptsChanged();
  void loadingHistoryChanged();
  void messagesChanged();
  void jumpingChanged();
  // The view scrolls row `row` to its centre (a jump) and highlights it for a while.
  void scrollToRow(int row);
  // "" on success, else a catalogue key: jump_to_date.no_messages or jump_to_date.error.
  void jumpToDateFinished(const QString &errorKey);
  void receiptSent(const QString &eventId, const QString &receiptType);

private:
  void connectClient();
  // The client's change: only the open room's entry matters.
  void applyChanges(const matrix::ChangeSet &changes);
  void openRoom();
  void scheduleDerive();
  void derive();
  void paginate(int limit, std::function<void(bool ok, int added)> done);
  void onLiveEvent();
  void jumpToDateEvent(const QString &eventId);
  RowContent buildRow(const RowInput &row) const;
  // Live changes fold onto the last feed and patch only the rows they touch; anything else
  // (open, history, reset, search) derives everything again.
  bool deriveLive(const matrix::Room &room);
  void deriveFull(const matrix::Room &room);
  bool foldEchoes(const matrix::Room &room, FeedDelta *delta);
  void rememberWindow(const matrix::Room &room, const QList<FeedEvent> &shown);
  void invalidateFeed();
  struct RowMeta {
    bool valid = false;
    QString type, sender;
    qint64 ts = 0;
  };
  // `carry` holds the previous event's values in a pass over all rows, and takes this one's.
  RowInput makeRow(const QList<FeedEvent> &shown, qsizetype i, qsizetype lastOwn, qint64 now, RowMeta *carry = nullptr) const;
  QHash<QString, QString> readersOf(const matrix::Room &room) const;
  bool roomIsDirect() const;

  QPointer<matrix::Client> m_client;
  QString m_roomId;
  TimelineModel *m_model;
  Feed m_feed;
  QString m_query;
  bool m_showReadReceipts = true;
  bool m_decryptionErrors = false;
  QSet<QString> m_loaded;
  bool m_retrying = false;
  int m_paginating = 0;
  bool m_deriveQueued = false;
  bool m_jumping = false;
  quint64 m_generation = 0; // bumped when the room changes: old answers are dropped
  QTimer m_receiptTimer;
  QTimer m_highlightTimer;
  QString m_lastReceipt;
  TombstoneCheck m_tombstoned;
  QList<QMetaObject::Connection> m_connections;
  BodyParser *m_bodies;
  // Rows built with their plain body while their formatted body is parsed, by that body.
  mutable QHash<QString, QSet<QString>> m_waitingRows;
  // The state the live path folds onto.
  FeedBuilder m_builder;
  bool m_builderValid = false;
  size_t m_folded = 0; // timeline items folded into m_builder
  QString m_firstId, m_lastFoldedId;
  QSet<QString> m_dirty;       // folded events changed in place since
  QSet<QString> m_echoTouched; // rows the current local echoes changed
  bool m_echoesRemovedRows = false;
  QStringList m_echoRowIds;
  QHash<QString, QString> m_readerOf;
  QString m_lastOwnId;
  quint64 m_fullDerives = 0;
};

} // namespace hv::timeline
