// The rows the chat lists draw, kept in list order and updated one room at a time, so one
// incoming event costs one row computation and at most one move.
#pragma once

#include "features/navigation/room_list_model.h"
#include "features/rooms/room_order.h"

#include <QAbstractListModel>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

namespace hv::rooms {

struct RoomRow {
  QString roomId;
  QString name;
  QString avatarUrl;
  QString preview;     // full preview text; the row cuts it
  QString previewType; // RoomPreviewInfo::type
  qint64 timestamp = 0; // time shown in the row, 0 for none
  qint64 activity = 0;  // sort key: time of the last event in the live timeline
  int unreadCount = 0;
  int highlightCount = 0;
  bool isDirect = false;
  bool isPinned = false;
  bool isMuted = false;
  bool isEncrypted = false;
  bool pendingInvite = false; // direct chat whose peer has not accepted yet
  QString role;               // groups: "admin", "moderator", "member"
  QString peerUserId;         // direct chats
  QString presence;           // direct chats: "online", "unavailable", "offline"
  QStringList typingNames;    // members typing now, by their room names
  quint64 order = 0;          // first-seen order: ties keep it
  bool operator==(const RoomRow &o) const = default;
};

// Rows of one pass up to this many are placed one move at a time.
constexpr int UPSERT_MANY_THRESHOLD = 8;

class RoomRowsModel : public nav::RoomListModel {
  Q_OBJECT
public:
  explicit RoomRowsModel(QObject *parent = nullptr) : nav::RoomListModel(parent) {}
  int rowCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  const QVector<RoomRow> &rows() const { return m_rows; }
  int find(const QString &roomId) const;
  // Inserts or updates the room's row and moves it to its place.
  void upsert(const RoomRow &row);
  // The same for the rows of one pass: beyond a few rows, one re-sort as a layout change.
  void upsertMany(QVector<RoomRow> rows);
  void removeRoom(const QString &roomId);
  void resetRows(QVector<RoomRow> rows); // sorted here

  // Pinned rooms first in this order.
  void setPinned(const QStringList &pinnedRoomIds);
  static bool before(const RoomRow &a, const RoomRow &b, const QHash<QString, int> &pinRank);

private:
  int targetIndex(const RoomRow &row, int skip) const;
  QVector<RoomRow> m_rows;
  QHash<QString, int> m_pinRank;
};

} // namespace hv::rooms
