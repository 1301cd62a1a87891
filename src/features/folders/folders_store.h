// The user's chat folders: a small tree of named, coloured groups of rooms kept as one
// account-data document (halvion.local.folders) that follows the user to every device. Rooms
// are referenced by ID and may sit in several folders.
#pragma once

#include "features/folders/account_document.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

namespace hv::folders {

inline constexpr const char *FOLDERS_TYPE = "halvion.local.folders";
inline constexpr int FOLDERS_WRITE_DELAY_MS = 1000;
inline constexpr int MAX_ROOT_FOLDERS = 10;
inline constexpr int MAX_FOLDER_DEPTH = 3;
inline constexpr const char *DEFAULT_FOLDER_COLOR = "#34c759";
// The earlier default, drawn as no colour of its own.
inline constexpr const char *LEGACY_FOLDER_COLOR = "#3390ec";

// The icon IDs a folder may name (an unknown one draws the plain folder).
const QStringList &folderIcons();

struct Folder {
  QString id;
  QString name;
  QString icon;      // "" for none
  QString color;     // "" for none
  QString avatarUrl; // "" for none
  QString parentId;  // "" for a root folder
  QStringList roomIds;
  int order = 0;
  qint64 createdAt = 0;
  qint64 updatedAt = 0;
  QJsonObject extra; // keys of other clients, written back unchanged
  bool operator==(const Folder &o) const = default;
};

struct FoldersDocument {
  QList<Folder> folders;
  qint64 updatedAt = 0;
  QJsonObject extra;
};

// Camel-case keys, else the older snake-case ones; missing values defaulted (times: `now`);
// entries without an ID or with an ID seen before are skipped; room IDs without repeats.
FoldersDocument parseFoldersData(const QJsonObject &doc, qint64 now);
QJsonObject folderToJson(const Folder &f);
// Local changes since `base` on top of `remote`: folders created here are added, deleted here
// removed, fields changed here win, room lists merged; what the other side did stays.
QList<Folder> mergeFolders(const QList<Folder> &base, const QList<Folder> &local, const QList<Folder> &remote);
// "folder_" + time in ms + "_" + up to 7 random base-36 characters.
QString newFolderId(qint64 now);

class FoldersStore : public QObject, public SyncedDocument {
  Q_OBJECT
  Q_PROPERTY(bool isLoaded READ isLoaded NOTIFY changed)
  Q_PROPERTY(bool isSyncing READ isSyncing NOTIFY syncStateChanged)
  Q_PROPERTY(QString error READ error NOTIFY syncStateChanged)
  Q_PROPERTY(int rootCount READ rootCount NOTIFY changed)
  Q_PROPERTY(int maxRootFolders READ maxRootFolders CONSTANT)
  // Bumped on every change, so views that read through functions can follow.
  Q_PROPERTY(int revision READ revision NOTIFY changed)

public:
  explicit FoldersStore(QObject *parent = nullptr);

  const QList<Folder> &folders() const { return m_folders; }
  bool isLoaded() const override { return m_loaded; }
  bool isSyncing() const { return m_syncing; }
  QString error() const { return m_error; }
  int rootCount() const;
  int maxRootFolders() const { return MAX_ROOT_FOLDERS; }
  int revision() const { return m_revision; }

  // The new folder's ID, or "" when refused (the reason is in `error`).
  Q_INVOKABLE QString createFolder(const QString &name, const QString &parentId = {}, const QString &icon = {},
                                   const QString &color = {});
  // Changes of "name", "icon", "color", "avatarUrl"; an empty or null icon or picture clears it.
  Q_INVOKABLE void updateFolder(const QString &id, const QVariantMap &changes);
  // The folder and everything below it; rooms are not affected.
  Q_INVOKABLE void deleteFolder(const QString &id);
  Q_INVOKABLE void addRoomToFolder(const QString &folderId, const QString &roomId);
  Q_INVOKABLE void removeRoomFromFolder(const QString &folderId, const QString &roomId);

  // Queries. A folder whose parent is unknown, or whose parents lead round in a circle, counts
  // as a root, so every folder of a document stays reachable.
  const Folder *folderById(const QString &id) const;
  QString effectiveParent(const QString &id) const;
  Q_INVOKABLE QVariantMap getFolderById(const QString &id) const;
  // Children sorted by `order` (ties keep the document's order); "" for the roots.
  Q_INVOKABLE QVariantList getChildFolders(const QString &parentId) const;
  QList<const Folder *> childFolders(const QString &parentId) const;
  Q_INVOKABLE QStringList getRoomsInFolder(const QString &id) const;
  Q_INVOKABLE QStringList getFoldersForRoom(const QString &roomId) const;
  Q_INVOKABLE bool folderHasRoom(const QString &folderId, const QString &roomId) const;
  // Folders from the root down to this one.
  Q_INVOKABLE QStringList getFolderPath(const QString &id) const;
  Q_INVOKABLE int getFolderDepth(const QString &id) const;

  // Writes now; `forceSaveSoon` writes 100 ms from now (after the folder submenu's toggle).
  Q_INVOKABLE void forceSave() { m_sync.forceSave(); }
  Q_INVOKABLE void forceSaveSoon();

  // SyncedDocument
  QJsonObject toAccountData() const override;
  void loadFromAccountData(const QJsonObject &doc, bool firstLoad) override;
  void mergeRemote(const QJsonObject &base, const QJsonObject &remote) override;
  void setIsSyncing(bool syncing) override;
  void setError(const QString &error) override;

  void start(matrix::Client *client) { m_sync.start(client); }
  AccountDocumentSync *sync() { return &m_sync; }

  static QVariantMap folderMap(const Folder &f);

signals:
  void changed();
  void syncStateChanged();

private:
  void mutated();
  Folder *find(const QString &id);
  // Index by ID and children by shown parent; rebuilt whenever the list changes.
  void reindex();
  QString walkParent(const QString &id) const;
  QHash<QString, int> m_byId;
  QHash<QString, QString> m_shownParent;
  QHash<QString, QList<int>> m_children;

  QList<Folder> m_folders;
  QJsonObject m_extra;
  bool m_loaded = false;
  bool m_syncing = false;
  QString m_error;
  qint64 m_lastLocalChangeAt = 0;
  int m_revision = 0;
  AccountDocumentSync m_sync;
  QTimer m_soon;
};

} // namespace hv::folders
