// The user's archived and pinned chats: one account-data document that follows them to every
// device, edited here and kept in step by the document synchronisation (writes 500 ms after
// the last change).
#pragma once

#include "features/folders/account_document.h"

#include <QObject>
#include <QStringList>

namespace hv::archive {

inline constexpr const char *ARCHIVE_TYPE = "halvion.chats.archive";
inline constexpr int ARCHIVE_WRITE_DELAY_MS = 500;

struct ArchiveLists {
  QStringList archivedRoomIds;
  QStringList pinnedRoomIds;
  QStringList archivedPinnedRoomIds;
  qint64 updatedAt = 0; // 0: none
  QJsonObject extra;    // keys of other clients, written back unchanged
  bool operator==(const ArchiveLists &o) const = default;
};

// Reads camel-case keys, else the older snake-case ones; lists without repeats; the pins kept
// consistent with the archive (no archived room among the main pins, archive pins archived).
ArchiveLists parseArchiveData(const QJsonObject &doc);
// Local changes since `base` applied on top of `remote`.
ArchiveLists mergeArchive(const ArchiveLists &base, const ArchiveLists &local, const ArchiveLists &remote);

class ArchiveStore : public QObject, public folders::SyncedDocument {
  Q_OBJECT
  Q_PROPERTY(QStringList archivedRoomIds READ archivedRoomIds NOTIFY changed)
  Q_PROPERTY(QStringList pinnedRoomIds READ pinnedRoomIds NOTIFY changed)
  Q_PROPERTY(QStringList archivedPinnedRoomIds READ archivedPinnedRoomIds NOTIFY changed)
  Q_PROPERTY(bool isLoaded READ isLoaded NOTIFY changed)
  Q_PROPERTY(bool isSyncing READ isSyncing NOTIFY syncStateChanged)
  Q_PROPERTY(QString error READ error NOTIFY syncStateChanged)

public:
  explicit ArchiveStore(QObject *parent = nullptr);

  QStringList archivedRoomIds() const { return m_lists.archivedRoomIds; }
  QStringList pinnedRoomIds() const { return m_lists.pinnedRoomIds; }
  QStringList archivedPinnedRoomIds() const { return m_lists.archivedPinnedRoomIds; }
  bool isLoaded() const override { return m_loaded; }
  bool isSyncing() const { return m_syncing; }
  QString error() const { return m_error; }

  Q_INVOKABLE void archiveRoom(const QString &roomId);
  Q_INVOKABLE void unarchiveRoom(const QString &roomId);
  Q_INVOKABLE void pinRoom(const QString &roomId);
  Q_INVOKABLE void unpinRoom(const QString &roomId);
  Q_INVOKABLE void pinArchivedRoom(const QString &roomId);
  Q_INVOKABLE void unpinArchivedRoom(const QString &roomId);
  Q_INVOKABLE bool isArchived(const QString &roomId) const { return m_lists.archivedRoomIds.contains(roomId); }
  Q_INVOKABLE bool isPinned(const QString &roomId) const { return m_lists.pinnedRoomIds.contains(roomId); }
  Q_INVOKABLE bool isArchivedPinned(const QString &roomId) const {
    return m_lists.archivedPinnedRoomIds.contains(roomId);
  }

  // SyncedDocument
  QJsonObject toAccountData() const override;
  void loadFromAccountData(const QJsonObject &doc, bool firstLoad) override;
  void mergeRemote(const QJsonObject &base, const QJsonObject &remote) override;
  void setIsSyncing(bool syncing) override;
  void setError(const QString &error) override;

  // Starts the synchronisation with the running client (null stops it).
  void start(matrix::Client *client);
  folders::AccountDocumentSync *sync() { return &m_sync; }

signals:
  void changed();
  void syncStateChanged();

private:
  void mutated(ArchiveLists next);

  ArchiveLists m_lists;
  bool m_loaded = false;
  bool m_syncing = false;
  QString m_error;
  qint64 m_lastLocalChangeAt = 0;
  folders::AccountDocumentSync m_sync;
};

} // namespace hv::archive
