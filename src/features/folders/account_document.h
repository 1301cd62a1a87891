// Keeps one private account-data document (folders, archive) in step with the homeserver: the
// first read, debounced writes that skip echoes of what is already saved, and the merge of what
// other devices write. A change made here while another device changed the same document is
// merged into the other device's version, so neither side's change is lost.
#pragma once

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QVector>

namespace hv::matrix {
class Client;
struct ChangeSet;
} // namespace hv::matrix

namespace hv::folders {

// What the synchronisation needs of the store that owns the document.
class SyncedDocument {
public:
  virtual ~SyncedDocument() = default;
  virtual bool isLoaded() const = 0;
  // The document as it would be written now (version 1, updatedAt stamped).
  virtual QJsonObject toAccountData() const = 0;
  // The first read: `doc` is the server's content, or an empty object for none.
  virtual void loadFromAccountData(const QJsonObject &doc, bool firstLoad) = 0;
  // Another device's version: the local changes made since `base` (the last version both sides
  // knew) are applied on top of `remote`.
  virtual void mergeRemote(const QJsonObject &base, const QJsonObject &remote) = 0;
  virtual void setIsSyncing(bool syncing) = 0;
  virtual void setError(const QString &error) = 0;
};

// The comparison key: the document's JSON with `updatedAt` set to 0 (the stamp changes on every
// export, so with it every echo would look like a change and start a write loop) and without
// `basedOn`.
QByteArray documentKey(const QJsonObject &doc);
// A written document names the version it was built on (`basedOn`, this digest of it), so a
// device that reads it can tell a deliberate removal from a change the writer never saw.
inline constexpr const char *BASED_ON_KEY = "basedOn";
QString documentDigest(const QJsonObject &doc);

// Three-way merge of an ordered ID list: `remote` without what the local side removed since
// `base`, then what it added, in its order; no ID twice.
QStringList mergeIdList(const QStringList &base, const QStringList &local, const QStringList &remote);
// The list without repeats, first occurrence kept; only non-empty strings.
QStringList uniqueIds(const QJsonValue &list);

class AccountDocumentSync : public QObject {
  Q_OBJECT
public:
  // `failedText` is what the store's error shows when a write fails; `logName` prefixes logs.
  AccountDocumentSync(QString type, int debounceMs, QString failedText, QString logName, SyncedDocument *store,
                      QObject *parent = nullptr);

  // Reads the document from the server when the store is not loaded yet, then follows sync.
  void start(matrix::Client *client);
  void stop();
  // A local change: the write goes out `debounceMs` after the last one.
  void localChange();
  // Writes now, even when nothing seems changed.
  Q_INVOKABLE void forceSave();

  QString type() const { return m_type; }

signals:
  void saved();
  void saveFailed(const QString &message);

private:
  void onRemote(const QJsonObject &content);
  void writeNow();
  void put(const QJsonObject &doc);
  // A failed write is not retried by itself: the next change or forced save writes again.
  void finishWrite(bool ok);
  bool isOwnEcho(const QJsonObject &content, bool *latest) const;
  void remember(const QJsonObject &doc);
  // Merges another device's version, from the version it names as its base when known.
  void mergeForeign(const QJsonObject &remote);

  QString m_type;
  QString m_failedText;
  QString m_logName;
  SyncedDocument *m_store;
  QPointer<matrix::Client> m_client;
  QMetaObject::Connection m_connection;
  QTimer m_timer;
  QByteArray m_savedKey;
  QJsonObject m_base;             // the last version the server and this device agreed on
  QVector<QJsonObject> m_written; // recent writes of this device, oldest first (their echoes)
  QHash<QString, QJsonObject> m_known; // recent versions by digest (bases of other writes)
  QStringList m_knownOrder;
  bool m_writing = false;
  bool m_again = false;
  bool m_firstLoadDone = false;
  quint64 m_generation = 0; // answers of a stopped run are dropped
};

} // namespace hv::folders
