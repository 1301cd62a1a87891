#include "features/folders/account_document.h"

#include "matrix/change_set.h"
#include "matrix/client.h"

#include <QDebug>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

namespace hv::folders {

namespace {
// Echoes of this many recent writes are recognised as this device's own.
constexpr int WRITTEN_KEPT = 8;
} // namespace

QByteArray documentKey(const QJsonObject &doc) {
  QJsonObject d = doc;
  d.insert(QStringLiteral("updatedAt"), 0);
  d.remove(QLatin1String(BASED_ON_KEY));
  return QJsonDocument(d).toJson(QJsonDocument::Compact);
}

QString documentDigest(const QJsonObject &doc) {
  return QString::fromLatin1(
      QCryptographicHash::hash(QJsonDocument(doc).toJson(QJsonDocument::Compact), QCryptographicHash::Sha256)
          .toHex()
          .left(24));
}

QStringList mergeIdList(const QStringList &base, const QStringList &local, const QStringList &remote) {
  const QSet<QString> baseSet(base.begin(), base.end()), localSet(local.begin(), local.end());
  QStringList out;
  QSet<QString> seen;
  for (const QString &id : remote)
    if (!(baseSet.contains(id) && !localSet.contains(id)) && !seen.contains(id)) {
      out << id;
      seen.insert(id);
    }
  for (const QString &id : local)
    if (!baseSet.contains(id) && !seen.contains(id)) {
      out << id;
      seen.insert(id);
    }
  return out;
}

QStringList uniqueIds(const QJsonValue &list) {
  QStringList out;
  QSet<QString> seen;
  for (const QJsonValue &v : list.toArray()) {
    const QString id = v.toString();
    if (!id.isEmpty() && !seen.contains(id)) {
      seen.insert(id);
      out << id;
    }
  }
  return out;
}

AccountDocumentSync::AccountDocumentSync(QString type, int debounceMs, QString failedText, QString logName,
                                         SyncedDocument *store, QObject *parent)
    : QObject(parent), m_type(std::move(type)), m_failedText(std::move(failedText)), m_logName(std::move(logName)),
      m_store(store) {
  m_timer.setSingleShot(true);
  m_timer.setInterval(debounceMs);
  connect(&m_timer, &QTimer::timeout, this, [this] {
    if (documentKey(m_store->toAccountData()) != m_savedKey)
      writeNow();
  });
}

void AccountDocumentSync::start(matrix::Client *client) {
  stop();
  m_client = client;
  if (!client)
    return;
  m_connection = connect(client, &matrix::Client::changesApplied, this, [this](const matrix::ChangeSet &cs) {
    for (const auto &[type, content] : cs.accountData)
      if (type == m_type)
        onRemote(content);
  });
  if (m_store->isLoaded()) {
    m_firstLoadDone = true;
    m_savedKey = documentKey(m_store->toAccountData());
    return;
  }
  const quint64 generation = m_generation;
  QPointer<AccountDocumentSync> self(this);
  client->getAccountData(m_type, [self, generation](Result<QJsonObject> r) {
    if (!self || generation != self->m_generation || self->m_firstLoadDone)
      return;
    // A failed read counts as no document: the user has none yet.
    self->onRemote(r ? r.value() : QJsonObject());
  });
}

void AccountDocumentSync::stop() {
  ++m_generation;
  if (m_connection)
    disconnect(m_connection);
  m_connection = {};
  m_timer.stop();
  m_client = nullptr;
  m_writing = false;
  m_again = false;
}

void AccountDocumentSync::localChange() {
  m_timer.start();
}

void AccountDocumentSync::forceSave() {
  m_timer.stop();
  writeNow();
}

bool AccountDocumentSync::isOwnEcho(const QJsonObject &content, bool *latest) const {
  for (int i = int(m_written.size()) - 1; i >= 0; --i)
    if (m_written[i] == content) {
      *latest = i == int(m_written.size()) - 1;
      return true;
    }
  return false;
}

void AccountDocumentSync::onRemote(const QJsonObject &content) {
  if (!m_firstLoadDone) {
    m_firstLoadDone = true;
    m_base = content;
    remember(content);
    if (m_timer.isActive()) {
      // Changes made before the first read arrived are kept on top of it and written.
      m_store->mergeRemote(QJsonObject(), content);
      m_savedKey = documentKey(content);
    } else {
      m_store->loadFromAccountData(content, true);
      m_savedKey = documentKey(m_store->toAccountData());
    }
    return;
  }
  bool latest = false;
  if (isOwnEcho(content, &latest)) {
    // A late echo of an earlier write says nothing new; the latest one is the server's state.
    if (latest)
      m_base = content;
    return;
  }
  if (content == m_base)
    return;
  mergeForeign(content);
  m_savedKey = documentKey(content);
  // What this device changed meanwhile goes back out on top of the other device's version.
  if (documentKey(m_store->toAccountData()) != m_savedKey && !m_writing)
    m_timer.start();
}

void AccountDocumentSync::writeNow() {
  if (!m_client || !m_firstLoadDone)
    return;
  if (m_writing) {
    m_again = true;
    return;
  }
  m_writing = true;
  m_store->setIsSyncing(true);
  m_store->setError(QString());
  const quint64 generation = m_generation;
  QPointer<AccountDocumentSync> self(this);
  // The server's version first: another device may have written since this one last heard.
  m_client->getAccountData(m_type, [self, generation](Result<QJsonObject> r) {
    if (!self || generation != self->m_generation)
      return;
    if (r) {
      const QJsonObject server = r.value();
      if (server.value(QLatin1String("version")).toInt(1) > 1) {
        // A newer client's document: overwriting it would destroy what this one cannot read.
        qWarning().noquote() << QStringLiteral("[%1] Not overwriting a document of version").arg(self->m_logName)
                             << server.value(QLatin1String("version")).toInt();
        self->m_store->setError(self->m_failedText);
        self->finishWrite(false);
        return;
      }
      bool latest = false;
      if (!server.isEmpty() && !self->isOwnEcho(server, &latest) && server != self->m_base)
        self->mergeForeign(server);
    }
    QJsonObject doc = self->m_store->toAccountData();
    doc.remove(QLatin1String(BASED_ON_KEY));
    if (!self->m_base.isEmpty())
      doc.insert(QLatin1String(BASED_ON_KEY), documentDigest(self->m_base));
    self->put(doc);
  });
}

void AccountDocumentSync::remember(const QJsonObject &doc) {
  const QString digest = documentDigest(doc);
  if (m_known.contains(digest))
    return;
  m_known.insert(digest, doc);
  m_knownOrder << digest;
  while (m_knownOrder.size() > 2 * WRITTEN_KEPT)
    m_known.remove(m_knownOrder.takeFirst());
}

void AccountDocumentSync::mergeForeign(const QJsonObject &remote) {
  // Written on top of a version this device knows: what this device changed since that version
  // is what the writer may not have seen. Otherwise the last version both sides knew.
  const QString basedOn = remote.value(QLatin1String(BASED_ON_KEY)).toString();
  const QJsonObject base = m_known.value(basedOn, m_base);
  m_store->mergeRemote(base, remote);
  m_base = remote;
  remember(remote);
}

void AccountDocumentSync::put(const QJsonObject &doc) {
  remember(doc);
  m_written.append(doc);
  while (m_written.size() > WRITTEN_KEPT)
    m_written.removeFirst();
  const quint64 generation = m_generation;
  QPointer<AccountDocumentSync> self(this);
  m_client->setAccountData(m_type, doc, [self, generation, doc](Result<QJsonObject> r) {
    if (!self || generation != self->m_generation)
      return;
    if (r) {
      self->m_savedKey = documentKey(doc);
      self->m_base = doc;
      emit self->saved();
    } else {
      qWarning().noquote() << QStringLiteral("[%1] %2:").arg(self->m_logName, self->m_failedText) << r.error().message;
      self->m_store->setError(self->m_failedText);
      emit self->saveFailed(r.error().message);
    }
    self->finishWrite(bool(r));
  });
}

void AccountDocumentSync::finishWrite(bool ok) {
  m_writing = false;
  m_store->setIsSyncing(false);
  if (m_again) {
    m_again = false;
    writeNow();
  } else if (ok && documentKey(m_store->toAccountData()) != m_savedKey && !m_timer.isActive()) {
    // Changed while the write was out (or merged in): the next write follows the usual pause.
    m_timer.start();
  }
}

} // namespace hv::folders
