/*
 * Holds the user's folders in memory, answers questions about the tree and turns it into and out
 * of the account-data JSON. A local edit changes m_folders and then goes through mutated(), which
 * rebuilds the lookup tables, tells the views and starts the delayed write. Documents from the
 * server are loaded or merged instead, which rebuilds and announces but asks for no write. The
 * tables hold positions in m_folders, so a change to the list must be followed by reindex() before
 * anything is looked up.
 */
#include "features/folders/folders_store.h"

#include "core/i18n.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QSet>

namespace hv::folders {

namespace {
qint64 now() { return QDateTime::currentMSecsSinceEpoch(); }

// Keys read into named fields, in both spellings; whatever is not listed lands in `extra` and is
// written back. A new optional field needs its key here, or its old value would survive in `extra`
// after the field was cleared.
const QStringList FOLDER_KEYS{"id",        "name",       "icon",      "color",      "avatarUrl", "parentId",
                              "roomIds",   "order",      "createdAt", "updatedAt",  "avatar_url", "parent_id",
                              "room_ids",  "created_at", "updated_at"};
const QStringList DOC_KEYS{"version", "updatedAt", "updated_at", "folders", BASED_ON_KEY};

// The camel-case key wins whenever it is present, even with a null value: {"parentId": null,
// "parent_id": "x"} gives null, so that folder is a root.
QJsonValue pick(const QJsonObject &o, const char *camel, const char *snake) {
  const QString c = QLatin1String(camel);
  if (o.contains(c))
    return o.value(c);
  return snake ? o.value(QLatin1String(snake)) : QJsonValue();
}
qint64 timeOf(const QJsonValue &v, qint64 fallback) { return v.isDouble() ? qint64(v.toDouble()) : fallback; }
QString textOf(const QJsonValue &v) { return v.isString() ? v.toString() : QString(); }
} // namespace

const QStringList &folderIcons() {
  static const QStringList icons{"folder", "folder-open", "briefcase", "inbox", "book",    "message", "users", "home",
                                 "lightbulb", "star",      "heart",     "lock",  "globe",  "gamepad", "music"};
  return icons;
}

FoldersDocument parseFoldersData(const QJsonObject &doc, qint64 at) {
  FoldersDocument out;
  // 0 stands for no stamp, which switches off the check for late echoes in loadFromAccountData().
  out.updatedAt = timeOf(pick(doc, "updatedAt", "updated_at"), 0);
  for (auto it = doc.begin(); it != doc.end(); ++it)
    if (!DOC_KEYS.contains(it.key()))
      out.extra.insert(it.key(), it.value());
  QSet<QString> seen;
  for (const QJsonValue &v : doc.value(QLatin1String("folders")).toArray()) {
    const QJsonObject o = v.toObject();
    Folder f;
    f.id = textOf(o.value(QLatin1String("id")));
    if (f.id.isEmpty() || seen.contains(f.id))
      continue; // another device's entry without identity, or a repeat: not ours to edit
    seen.insert(f.id);
    f.name = textOf(o.value(QLatin1String("name")));
    f.icon = textOf(o.value(QLatin1String("icon")));
    f.color = textOf(o.value(QLatin1String("color")));
    f.avatarUrl = textOf(pick(o, "avatarUrl", "avatar_url"));
    f.parentId = textOf(pick(o, "parentId", "parent_id"));
    f.roomIds = uniqueIds(pick(o, "roomIds", "room_ids"));
    f.order = pick(o, "order", nullptr).toInt(0);
    f.createdAt = timeOf(pick(o, "createdAt", "created_at"), at);
    f.updatedAt = timeOf(pick(o, "updatedAt", "updated_at"), at);
    for (auto it = o.begin(); it != o.end(); ++it)
      if (!FOLDER_KEYS.contains(it.key()))
        f.extra.insert(it.key(), it.value());
    out.folders << f;
  }
  return out;
}

QJsonObject folderToJson(const Folder &f) {
  // Starting from `extra` lets the known fields overwrite it. An empty icon, colour or picture is
  // left out, while a root's parent is written as an explicit null.
  QJsonObject o = f.extra;
  o.insert(QStringLiteral("id"), f.id);
  o.insert(QStringLiteral("name"), f.name);
  if (!f.icon.isEmpty())
    o.insert(QStringLiteral("icon"), f.icon);
  if (!f.color.isEmpty())
    o.insert(QStringLiteral("color"), f.color);
  if (!f.avatarUrl.isEmpty())
    o.insert(QStringLiteral("avatarUrl"), f.avatarUrl);
  o.insert(QStringLiteral("parentId"), f.parentId.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(f.parentId));
  o.insert(QStringLiteral("roomIds"), QJsonArray::fromStringList(f.roomIds));
  o.insert(QStringLiteral("order"), f.order);
  o.insert(QStringLiteral("createdAt"), double(f.createdAt));
  o.insert(QStringLiteral("updatedAt"), double(f.updatedAt));
  return o;
}

// Walks the remote list, so its order is kept, and then appends what was created here. The base
// tells a deletion from a creation: a folder in base but not in local was deleted here, and one in
// base but not in remote was deleted there and is dropped, even if it was edited here.
QList<Folder> mergeFolders(const QList<Folder> &base, const QList<Folder> &local, const QList<Folder> &remote) {
  auto index = [](const QList<Folder> &list) {
    QHash<QString, const Folder *> h;
    for (const Folder &f : list)
      h.insert(f.id, &f);
    return h;
  };
  const auto b = index(base), l = index(local), r = index(remote);
  QList<Folder> out;
  for (const Folder &rf : remote) {
    const Folder *bf = b.value(rf.id), *lf = l.value(rf.id);
    if (bf && !lf)
      continue; // deleted here
    // Without a base entry there is nothing to compare: the local copy is taken whole if there is
    // one, else the remote folder is new.
    if (!bf || !lf) {
      out << (lf ? *lf : rf);
      continue;
    }
    // Example: the base is "Work" in red, renamed "Job" here and turned blue there, which gives
    // "Job" in blue. If both sides renamed it, the local name wins.
    Folder m = rf;
    // A field this device changed since the common version is this device's; the rest theirs.
    if (lf->name != bf->name) m.name = lf->name;
    if (lf->icon != bf->icon) m.icon = lf->icon;
    if (lf->color != bf->color) m.color = lf->color;
    if (lf->avatarUrl != bf->avatarUrl) m.avatarUrl = lf->avatarUrl;
    if (lf->parentId != bf->parentId) m.parentId = lf->parentId;
    if (lf->order != bf->order) m.order = lf->order;
    // With base [a, b], local [b, c] and remote [a, b, d] this gives [b, d, c].
    m.roomIds = mergeIdList(bf->roomIds, lf->roomIds, rf.roomIds);
    m.updatedAt = std::max(lf->updatedAt, rf.updatedAt);
    out << m;
  }
  for (const Folder &lf : local)
    if (!r.contains(lf.id) && !b.contains(lf.id))
      out << lf; // created here
  return out;
}

QString newFolderId(qint64 at) {
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  QString suffix;
  for (int i = 0; i < 7; ++i)
    suffix += QLatin1Char(digits[QRandomGenerator::global()->bounded(36)]);
  return QStringLiteral("folder_%1_%2").arg(at).arg(suffix);
}

FoldersStore::FoldersStore(QObject *parent)
    : QObject(parent),
      m_sync(QString::fromLatin1(FOLDERS_TYPE), FOLDERS_WRITE_DELAY_MS,
             i18n::t(QStringLiteral("error.folders_save_failed"), "Failed to save folders"),
             QStringLiteral("FoldersStore"), this) {
  m_soon.setSingleShot(true);
  m_soon.setInterval(100);
  connect(&m_soon, &QTimer::timeout, this, [this] { m_sync.forceSave(); });
}

void FoldersStore::forceSaveSoon() { m_soon.start(); }

int FoldersStore::rootCount() const { return int(m_children.value(QString()).size()); }

// The pointer leads into m_folders and holds only until the list grows, shrinks or is replaced.
Folder *FoldersStore::find(const QString &id) {
  const auto it = m_byId.constFind(id);
  return it == m_byId.constEnd() ? nullptr : &m_folders[*it];
}

const Folder *FoldersStore::folderById(const QString &id) const {
  const auto it = m_byId.constFind(id);
  return it == m_byId.constEnd() ? nullptr : &m_folders[*it];
}

QStringList FoldersStore::getFolderPath(const QString &id) const {
  QStringList path;
  for (QString at = folderById(id) ? id : QString(); !at.isEmpty(); at = effectiveParent(at))
    path.prepend(at);
  return path;
}

// Gives the parent a folder is shown under, or "" for a root. With A under B and B under A, the
// walk from either meets its start again and both become roots; C under A runs into the same
// circle and is a root as well. Shown parents therefore never form a circle, and the loops in
// getFolderPath() and getFolderDepth() end.
QString FoldersStore::walkParent(const QString &id) const {
  const Folder *f = folderById(id);
  if (!f || f->parentId.isEmpty() || !folderById(f->parentId))
    return QString();
  // A circle of parents has no root: its entry point is shown as one.
  QSet<QString> seen{f->id};
  for (const Folder *p = folderById(f->parentId); p; p = folderById(p->parentId)) {
    if (seen.contains(p->id))
      return QString();
    seen.insert(p->id);
  }
  return f->parentId;
}

QString FoldersStore::effectiveParent(const QString &id) const { return m_shownParent.value(id); }

// The ID index must be complete before the second loop, as a parent may stand later in the list
// than its child. Roots are filed in m_children under "".
void FoldersStore::reindex() {
  m_byId.clear();
  m_shownParent.clear();
  m_children.clear();
  for (int i = 0; i < m_folders.size(); ++i)
    m_byId.insert(m_folders[i].id, i);
  // Parents first resolved once per folder; chains are short (two levels are made here), and a
  // foreign document's long chains are walked once per rebuild.
  for (int i = 0; i < m_folders.size(); ++i) {
    const QString parent = walkParent(m_folders[i].id);
    if (!parent.isEmpty())
      m_shownParent.insert(m_folders[i].id, parent);
    m_children[parent] << i;
  }
  for (QList<int> &kids : m_children)
    std::stable_sort(kids.begin(), kids.end(), [this](int a, int b) { return m_folders[a].order < m_folders[b].order; });
}

// A root has depth 1 and its child 2; an unknown ID gives 0.
int FoldersStore::getFolderDepth(const QString &id) const {
  int depth = 0;
  for (QString at = id; !at.isEmpty() && folderById(at); at = effectiveParent(at))
    ++depth;
  return depth;
}

QList<const Folder *> FoldersStore::childFolders(const QString &parentId) const {
  QList<const Folder *> out;
  for (int i : m_children.value(parentId))
    out << &m_folders[i];
  return out;
}

QVariantMap FoldersStore::folderMap(const Folder &f) {
  return {{"id", f.id},
          {"name", f.name},
          {"icon", f.icon},
          {"color", f.color},
          {"avatarUrl", f.avatarUrl},
          {"parentId", f.parentId},
          {"roomIds", f.roomIds},
          {"chatCount", int(f.roomIds.size())},
          {"order", f.order}};
}

QVariantMap FoldersStore::getFolderById(const QString &id) const {
  const Folder *f = folderById(id);
  if (!f)
    return {};
  QVariantMap m = folderMap(*f);
  m.insert("depth", getFolderDepth(id));
  return m;
}

QVariantList FoldersStore::getChildFolders(const QString &parentId) const {
  QVariantList out;
  for (const Folder *f : childFolders(parentId)) {
    QVariantMap m = folderMap(*f);
    // Means subfolders only, unlike the tree model's hasChildren, which counts rooms too.
    m.insert("hasChildren", !childFolders(f->id).isEmpty());
    out << m;
  }
  return out;
}

QStringList FoldersStore::getRoomsInFolder(const QString &id) const {
  const Folder *f = folderById(id);
  return f ? f->roomIds : QStringList();
}

QStringList FoldersStore::getFoldersForRoom(const QString &roomId) const {
  QStringList out;
  for (const Folder &f : m_folders)
    if (f.roomIds.contains(roomId))
      out << f.id;
  return out;
}

bool FoldersStore::folderHasRoom(const QString &folderId, const QString &roomId) const {
  const Folder *f = folderById(folderId);
  return f && f->roomIds.contains(roomId);
}

// Local edits end here. The tables are rebuilt before changed() because its listeners read through
// them, and the time is set so that older server documents are turned away and the next export
// carries it.
void FoldersStore::mutated() {
  reindex();
  m_lastLocalChangeAt = now();
  ++m_revision;
  emit changed();
  m_sync.localChange();
}

QString FoldersStore::createFolder(const QString &name, const QString &parentId, const QString &icon,
                                   const QString &color) {
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty())
    return QString();
  if (!parentId.isEmpty()) {
    if (!folderById(parentId))
      return QString();
    // With a limit of 3, a parent at depth 1 passes and one at depth 2 is refused, so folders made
    // here reach depth 2; a received document may go deeper.
    if (getFolderDepth(parentId) >= MAX_FOLDER_DEPTH - 1) {
      setError(QStringLiteral("Maximum folder depth (%1) reached").arg(MAX_FOLDER_DEPTH));
      return QString();
    }
  } else if (rootCount() >= MAX_ROOT_FOLDERS) {
    setError(QStringLiteral("Maximum number of folders (%1) reached").arg(MAX_ROOT_FOLDERS));
    return QString();
  }
  const qint64 at = now();
  Folder f;
  f.id = newFolderId(at);
  f.name = trimmed;
  f.icon = folderIcons().contains(icon) ? icon : QString();
  f.color = color;
  f.parentId = parentId;
  // Puts the folder last among siblings numbered from 0. If 0, 1, 2 has lost its 1, the new folder
  // gets 2 as well, and the stable sort still shows it last because it is appended to the list.
  f.order = int(childFolders(parentId).size());
  f.createdAt = f.updatedAt = at;
  m_folders << f;
  mutated();
  return f.id;
}

void FoldersStore::updateFolder(const QString &id, const QVariantMap &changes) {
  Folder *f = find(id);
  if (!f)
    return;
  if (changes.contains("name") && !changes.value("name").toString().trimmed().isEmpty())
    f->name = changes.value("name").toString().trimmed();
  if (changes.contains("icon"))
    f->icon = changes.value("icon").toString();
  if (changes.contains("color"))
    f->color = changes.value("color").toString();
  if (changes.contains("avatarUrl"))
    f->avatarUrl = changes.value("avatarUrl").toString();
  f->updatedAt = now();
  mutated();
}

void FoldersStore::deleteFolder(const QString &id) {
  if (!folderById(id))
    return;
  QSet<QString> gone{id};
  // Repeats until a pass finds nothing more, since a child may stand before its parent. For the
  // list C (in B), B (in A), A, deleting A takes B in the first pass and C in the second, and the
  // third ends the loop.
  for (bool more = true; more;) {
    more = false;
    for (const Folder &f : std::as_const(m_folders))
      if (!gone.contains(f.id) && gone.contains(f.parentId)) {
        gone.insert(f.id);
        more = true;
      }
  }
  m_folders.removeIf([&](const Folder &f) { return gone.contains(f.id); });
  mutated();
}

void FoldersStore::addRoomToFolder(const QString &folderId, const QString &roomId) {
  Folder *f = find(folderId);
  if (!f || roomId.isEmpty() || f->roomIds.contains(roomId))
    return;
  f->roomIds << roomId;
  f->updatedAt = now();
  mutated();
}

void FoldersStore::removeRoomFromFolder(const QString &folderId, const QString &roomId) {
  Folder *f = find(folderId);
  if (!f || !f->roomIds.contains(roomId))
    return;
  f->roomIds.removeAll(roomId);
  f->updatedAt = now();
  mutated();
}

QJsonObject FoldersStore::toAccountData() const {
  QJsonObject doc = m_extra;
  QJsonArray list;
  for (const Folder &f : m_folders)
    list << folderToJson(f);
  doc.insert(QStringLiteral("version"), 1);
  // The stamp is the time of the last local edit, so exports with no edit in between carry the
  // same one; before the first edit it is the current time.
  doc.insert(QStringLiteral("updatedAt"), double(m_lastLocalChangeAt > 0 ? m_lastLocalChangeAt : now()));
  doc.insert(QStringLiteral("folders"), list);
  return doc;
}

void FoldersStore::loadFromAccountData(const QJsonObject &doc, bool firstLoad) {
  const QJsonValue version = doc.value(QLatin1String("version"));
  // A document without a version counts as none and clears the list. On the first load anything
  // but the number 1, even the string "1", clears it too; later loads do not check the number.
  if (doc.isEmpty() || version.isUndefined()) {
    m_folders.clear();
    m_extra = {};
  } else if (firstLoad && version.toInt(-1) != 1) {
    qWarning().noquote() << "[FoldersStore] Unknown version:" << version.toVariant().toString();
    m_folders.clear();
    m_extra = {};
  } else {
    FoldersDocument d = parseFoldersData(doc, now());
    // A late echo of an earlier write would undo newer changes made here.
    if (d.updatedAt > 0 && d.updatedAt < m_lastLocalChangeAt)
      return;
    m_folders = std::move(d.folders);
    m_extra = std::move(d.extra);
  }
  reindex();
  m_loaded = true;
  setError(QString());
  ++m_revision;
  emit changed();
}

void FoldersStore::mergeRemote(const QJsonObject &base, const QJsonObject &remote) {
  const qint64 at = now();
  FoldersDocument r = parseFoldersData(remote, at);
  // With an empty base no folder counts as deleted: those of both sides stay, and the local copy
  // wins where both have the same ID.
  m_folders = mergeFolders(parseFoldersData(base, at).folders, m_folders, r.folders);
  m_extra = r.extra;
  reindex();
  m_loaded = true;
  setError(QString());
  ++m_revision;
  emit changed();
}

void FoldersStore::setIsSyncing(bool syncing) {
  if (syncing == m_syncing)
    return;
  m_syncing = syncing;
  emit syncStateChanged();
}

void FoldersStore::setError(const QString &error) {
  if (error == m_error)
    return;
  m_error = error;
  emit syncStateChanged();
}

} // namespace hv::folders
