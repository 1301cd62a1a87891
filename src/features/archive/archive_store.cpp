/*
 * Keeps the archive and pin lists in memory and translates them to and from the account-data
 * document. A user action copies the lists, edits the copy and hands it to mutated(), which stamps
 * the time, tells the views and reports the change to the synchronisation object. Documents from
 * the server come in through loadFromAccountData(), which replaces the lists, or mergeRemote(),
 * which combines them with local edits. On every path a room is either archived or pinned in the
 * main list, not both.
 */
#include "features/archive/archive_store.h"

#include "core/i18n.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonArray>

namespace hv::archive {

namespace {
// Both spellings are listed, so neither ends up in `extra` and an old snake-case list is not
// written back beside its camel-case successor.
const QStringList KNOWN_KEYS{QStringLiteral("version"),          QStringLiteral("archivedRoomIds"),
                             QStringLiteral("pinnedRoomIds"),    QStringLiteral("archivedPinnedRoomIds"),
                             QStringLiteral("updatedAt"),        QStringLiteral("archived_room_ids"),
                             QStringLiteral("pinned_room_ids"),  QStringLiteral("archived_pinned_ids"),
                             QStringLiteral("updated_at")};

// Presence decides, not content: a camel-case key holding null or an empty list still wins over
// the snake-case one.
QJsonValue pick(const QJsonObject &doc, const char *camel, const char *snake) {
  const QString c = QLatin1String(camel);
  return doc.contains(c) ? doc.value(c) : doc.value(QLatin1String(snake));
}

// No archived room among the main pins; every archive pin archived.
void keepConsistent(ArchiveLists &l) {
  // The archive wins a conflict: a room in both lists loses its main pin and stays archived.
  const QSet<QString> archived(l.archivedRoomIds.begin(), l.archivedRoomIds.end());
  l.pinnedRoomIds.removeIf([&](const QString &id) { return archived.contains(id); });
  l.archivedPinnedRoomIds.removeIf([&](const QString &id) { return !archived.contains(id); });
}

qint64 now() { return QDateTime::currentMSecsSinceEpoch(); }
} // namespace

ArchiveLists parseArchiveData(const QJsonObject &doc) {
  ArchiveLists l;
  l.archivedRoomIds = folders::uniqueIds(pick(doc, "archivedRoomIds", "archived_room_ids"));
  l.pinnedRoomIds = folders::uniqueIds(pick(doc, "pinnedRoomIds", "pinned_room_ids"));
  l.archivedPinnedRoomIds = folders::uniqueIds(pick(doc, "archivedPinnedRoomIds", "archived_pinned_ids"));
  const QJsonValue at = pick(doc, "updatedAt", "updated_at");
  // A missing or non-numeric time becomes 0, which the late-echo check in loadFromAccountData()
  // lets through.
  l.updatedAt = at.isDouble() ? qint64(at.toDouble()) : 0;
  for (auto it = doc.begin(); it != doc.end(); ++it)
    if (!KNOWN_KEYS.contains(it.key()))
      l.extra.insert(it.key(), it.value());
  keepConsistent(l);
  return l;
}

ArchiveLists mergeArchive(const ArchiveLists &base, const ArchiveLists &local, const ArchiveLists &remote) {
  ArchiveLists out;
  out.archivedRoomIds = folders::mergeIdList(base.archivedRoomIds, local.archivedRoomIds, remote.archivedRoomIds);
  out.pinnedRoomIds = folders::mergeIdList(base.pinnedRoomIds, local.pinnedRoomIds, remote.pinnedRoomIds);
  out.archivedPinnedRoomIds =
      folders::mergeIdList(base.archivedPinnedRoomIds, local.archivedPinnedRoomIds, remote.archivedPinnedRoomIds);
  out.updatedAt = std::max(local.updatedAt, remote.updatedAt);
  // Foreign keys are not edited here, so the remote copy is the one to keep.
  out.extra = remote.extra;
  // The lists are merged one by one, so a room archived on one side and pinned on the other can
  // come out in both. This restores the rule.
  keepConsistent(out);
  return out;
}

ArchiveStore::ArchiveStore(QObject *parent)
    : QObject(parent),
      m_sync(QString::fromLatin1(ARCHIVE_TYPE), ARCHIVE_WRITE_DELAY_MS,
             i18n::t(QStringLiteral("error.archive_save_failed"), "Failed to save archive data"),
             QStringLiteral("ArchiveStore"), this) {}

void ArchiveStore::start(matrix::Client *client) { m_sync.start(client); }

void ArchiveStore::mutated(ArchiveLists next) {
  if (next.archivedRoomIds == m_lists.archivedRoomIds && next.pinnedRoomIds == m_lists.pinnedRoomIds &&
      next.archivedPinnedRoomIds == m_lists.archivedPinnedRoomIds)
    return; // ignored operations change nothing, not even the time of the last change
  m_lastLocalChangeAt = now();
  next.updatedAt = m_lastLocalChangeAt;
  m_lists = std::move(next);
  // The lists are replaced before the signal, so that a view reading them in its handler gets the
  // new state.
  emit changed();
  m_sync.localChange();
}

void ArchiveStore::archiveRoom(const QString &roomId) {
  if (roomId.isEmpty())
    return;
  ArchiveLists n = m_lists;
  if (!n.archivedRoomIds.contains(roomId))
    n.archivedRoomIds << roomId;
  // Edits do not pass through keepConsistent(), so each method must keep the rule itself; here the
  // main pin goes when the room is archived.
  n.pinnedRoomIds.removeAll(roomId);
  mutated(std::move(n));
}

void ArchiveStore::unarchiveRoom(const QString &roomId) {
  ArchiveLists n = m_lists;
  // The archive pin has to go along with the archive entry. An earlier main pin does not come
  // back.
  n.archivedRoomIds.removeAll(roomId);
  n.archivedPinnedRoomIds.removeAll(roomId);
  mutated(std::move(n));
}

void ArchiveStore::pinRoom(const QString &roomId) {
  if (roomId.isEmpty() || isArchived(roomId) || isPinned(roomId))
    return;
  ArchiveLists n = m_lists;
  n.pinnedRoomIds << roomId;
  mutated(std::move(n));
}

void ArchiveStore::unpinRoom(const QString &roomId) {
  ArchiveLists n = m_lists;
  n.pinnedRoomIds.removeAll(roomId);
  mutated(std::move(n));
}

void ArchiveStore::pinArchivedRoom(const QString &roomId) {
  if (!isArchived(roomId) || isArchivedPinned(roomId))
    return;
  ArchiveLists n = m_lists;
  n.archivedPinnedRoomIds << roomId;
  mutated(std::move(n));
}

void ArchiveStore::unpinArchivedRoom(const QString &roomId) {
  ArchiveLists n = m_lists;
  n.archivedPinnedRoomIds.removeAll(roomId);
  mutated(std::move(n));
}

QJsonObject ArchiveStore::toAccountData() const {
  // Foreign keys go in first, so the fields written below replace any of the same name.
  QJsonObject doc = m_lists.extra;
  doc.insert(QStringLiteral("version"), 1);
  doc.insert(QStringLiteral("archivedRoomIds"), QJsonArray::fromStringList(m_lists.archivedRoomIds));
  doc.insert(QStringLiteral("pinnedRoomIds"), QJsonArray::fromStringList(m_lists.pinnedRoomIds));
  doc.insert(QStringLiteral("archivedPinnedRoomIds"), QJsonArray::fromStringList(m_lists.archivedPinnedRoomIds));
  // This is the time of the last edit made here, not the time the loaded document carried; without
  // such an edit it is the current time.
  doc.insert(QStringLiteral("updatedAt"), double(m_lastLocalChangeAt > 0 ? m_lastLocalChangeAt : now()));
  return doc;
}

void ArchiveStore::loadFromAccountData(const QJsonObject &doc, bool firstLoad) {
  const QJsonValue version = doc.value(QLatin1String("version"));
  // Only the first load insists on version 1; toInt(-1) turns a non-number into -1, which fails
  // too. Later loads accept another version, but a document with no version resets the lists at
  // any time.
  const bool unknownVersion = firstLoad && version.toInt(-1) != 1;
  if (doc.isEmpty() || version.isUndefined() || unknownVersion) {
    if (unknownVersion && !version.isUndefined())
      qWarning().noquote() << "[ArchiveStore] Unknown version:" << version.toVariant().toString();
    m_lists = ArchiveLists();
    m_lastLocalChangeAt = 0;
  } else {
    // After local edits at 2000 and 3000, the echo stamped 2000 is dropped and the one stamped
    // 3000 is taken.
    ArchiveLists next = parseArchiveData(doc);
    // A late echo of an earlier write (the homeserver echoes with a delay) would undo newer changes.
    if (next.updatedAt > 0 && next.updatedAt < m_lastLocalChangeAt)
      return;
    m_lists = std::move(next);
  }
  // An empty document counts as loaded too: it means nothing has been archived or pinned.
  m_loaded = true;
  setError(QString());
  emit changed();
}

void ArchiveStore::mergeRemote(const QJsonObject &base, const QJsonObject &remote) {
  // The current lists serve as the local side. This path bypasses mutated(), so the time of the
  // last local edit stays as it was.
  m_lists = mergeArchive(parseArchiveData(base), m_lists, parseArchiveData(remote));
  m_loaded = true;
  setError(QString());
  emit changed();
}

void ArchiveStore::setIsSyncing(bool syncing) {
  if (syncing == m_syncing)
    return;
  m_syncing = syncing;
  emit syncStateChanged();
}

void ArchiveStore::setError(const QString &error) {
  if (error == m_error)
    return;
  m_error = error;
  emit syncStateChanged();
}

} // namespace hv::archive
