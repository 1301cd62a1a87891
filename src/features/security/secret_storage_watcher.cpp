/*
 * Decides when to prompt the user to set up or restore secret storage, and remembers per user when
 * that was turned down. The first completed sync, a changed default key ID or a closed prompt
 * leads to recheck(), which fetches the status; a successful check then calls settle(), which
 * records dismissals and may open the prompt. setupNeeded and restoreNeeded are false while a
 * check runs, so decisions wait for its result. m_generation drops replies that belong to an
 * earlier client.
 */
#include "features/security/secret_storage_watcher.h"

#include "core/kv_store.h"
#include "core/logger.h"
#include "features/navigation/navigation_store.h"
#include "matrix/change_set.h"
#include "matrix/client.h"
#include "session/client/hv_names.h"

namespace hv::security {
namespace {

constexpr const char *PROMPT_PANEL = "secret-storage-prompt";

// The user ID is part of the key, so accounts on one device keep separate flags.
QString flagKey(const char *name, const QString &userId) {
  return QString::fromLatin1(name) + QLatin1Char(':') + userId;
}
bool readFlag(const char *name, const QString &userId) {
  if (userId.isEmpty())
    return false;
  return KvStore::instance().getItem(flagKey(name, userId)).value_or(QString()) == QLatin1String("true");
}
// Unsetting removes the entry instead of storing another value; readFlag takes a missing entry as
// false. Without a user ID nothing is written.
void writeFlag(const char *name, const QString &userId, bool set) {
  if (userId.isEmpty())
    return;
  if (set)
    KvStore::instance().setItem(flagKey(name, userId), QStringLiteral("true"));
  else
    KvStore::instance().removeItem(flagKey(name, userId));
}

e2ee::EncryptionModule *moduleOf(matrix::Client *c) { return c ? c->findChild<e2ee::EncryptionModule *>() : nullptr; }

} // namespace

bool isSetupDismissed(const QString &userId) { return readFlag(names::SECRET_STORAGE_SETUP_DISMISSED, userId); }
bool isRestoreDismissed(const QString &userId) { return readFlag(names::SECRET_STORAGE_RESTORE_DISMISSED, userId); }
void setSetupDismissed(const QString &userId, bool d) { writeFlag(names::SECRET_STORAGE_SETUP_DISMISSED, userId, d); }
void setRestoreDismissed(const QString &userId, bool d) { writeFlag(names::SECRET_STORAGE_RESTORE_DISMISSED, userId, d); }

SecretStorageWatcher::SecretStorageWatcher(QObject *parent) : QObject(parent) {}

matrix::Client *SecretStorageWatcher::client() const { return m_client.data(); }

void SecretStorageWatcher::setClient(matrix::Client *c) {
  if (c == m_client)
    return;
  if (m_client)
    disconnect(m_client, nullptr, this, nullptr);
  m_client = c;
  // Replies to the old client's checks are now ignored, so m_checking has to be cleared here; no
  // reply will do it, and recheck() would only queue from then on.
  ++m_generation;
  m_status.reset();
  m_checking = m_recheckQueued = false;
  m_initialSyncComplete = false;
  m_lastDefaultKeyId.clear();
  if (c) {
    connect(c, &matrix::Client::syncStateChanged, this, [this](matrix::SyncState s, matrix::SyncState) {
      // m_initialSyncComplete lets this run once per client. The key ID is noted before the check
      // so that later changes carrying the same ID do not start another.
      if (s == matrix::SyncState::Prepared && !m_initialSyncComplete && m_client && m_client->isInitialSyncComplete()) {
        m_initialSyncComplete = true;
        m_lastDefaultKeyId = accountDefaultKeyId();
        recheck();
      }
    });
    connect(c, &matrix::Client::changesApplied, this, &SecretStorageWatcher::onChanges);
    // A client set after its first sync is taken as ready right away; its check starts below, once
    // the signals are out.
    if (c->isInitialSyncComplete()) {
      m_initialSyncComplete = true;
      m_lastDefaultKeyId = accountDefaultKeyId();
    }
  }
  emit clientChanged();
  emit statusChanged();
  if (m_initialSyncComplete)
    recheck();
}

void SecretStorageWatcher::setNavigation(nav::NavigationStore *navigation) {
  if (navigation == m_navigation)
    return;
  if (m_navigation)
    disconnect(m_navigation, nullptr, this, nullptr);
  m_navigation = navigation;
  if (navigation)
    connect(navigation, &nav::NavigationStore::inlinePanelChanged, this, &SecretStorageWatcher::onPanelChanged);
  emit navigationChanged();
  // The status may have arrived before there was a navigation to open the prompt in.
  settle();
}

QString SecretStorageWatcher::userId() const { return m_client ? m_client->userId() : QString(); }

QString SecretStorageWatcher::accountDefaultKeyId() const {
  return m_client ? m_client->accountData(QString::fromLatin1(e2ee::DEFAULT_KEY_TYPE)).value(QLatin1String("key")).toString()
                  : QString();
}

// Both sources must lack a key: the synced account data and, if there is one, the fetched status.
// Right after a key is made, the status may name it while the account data is still empty, and
// set-up is then no longer needed.
bool SecretStorageWatcher::setupNeeded() const {
  return moduleOf(m_client) && m_initialSyncComplete && accountDefaultKeyId().isEmpty() &&
         (!m_status || m_status->defaultKeyId.isEmpty()) && !m_checking;
}

bool SecretStorageWatcher::restoreNeeded() const {
  return m_status && !m_status->defaultKeyId.isEmpty() && !m_status->ready && !m_checking;
}

void SecretStorageWatcher::onChanges(const matrix::ChangeSet &changes) {
  if (!m_initialSyncComplete)
    return;
  for (const auto &[type, content] : changes.accountData) {
    if (type != QLatin1String(e2ee::DEFAULT_KEY_TYPE))
      continue;
    // Content without a "key" gives an empty ID, so a removed default key counts as a change too;
    // an unchanged ID is skipped.
    const QString keyId = content.value(QLatin1String("key")).toString();
    if (keyId == m_lastDefaultKeyId)
      continue;
    m_lastDefaultKeyId = keyId;
    recheck();
  }
}

void SecretStorageWatcher::recheck() {
  auto *module = moduleOf(m_client);
  if (!module || !m_initialSyncComplete)
    return;
  // One check runs at a time. Requests made meanwhile collapse into a single further check,
  // however many there were.
  if (m_checking) {
    m_recheckQueued = true;
    return;
  }
  m_checking = true;
  emit statusChanged();
  const int generation = m_generation;
  QPointer<SecretStorageWatcher> self(this);
  e2ee::secretStorageStatus(module, [self, generation](Result<e2ee::SecretStorageStatus> r) {
    if (!self || generation != self->m_generation)
      return;
    self->m_checking = false;
    // A failed check hides the prompt rather than showing a wrong one.
    if (r.ok())
      self->m_status = r.value();
    else
      self->m_status.reset();
    // The status just received may predate the change that queued this, so settle() is left to the
    // next check.
    if (self->m_recheckQueued) {
      self->m_recheckQueued = false;
      return self->recheck();
    }
    emit self->statusChanged();
    if (!r.ok())
      return;
    self->settle();
  });
}

// The prompt counts as closed whenever the inline panel is no longer its own, also when another
// panel has taken its place.
void SecretStorageWatcher::onPanelChanged() {
  if (!m_navigation)
    return;
  const bool open = m_navigation->inlinePanel() == QLatin1String(PROMPT_PANEL);
  if (m_promptOpen && !open) {
    m_promptOpen = false;
    // What is still needed is read afresh: a key made in the prompt may not have synced yet.
    m_closedUnsettled = true;
    recheck();
  } else if (open) {
    m_promptOpen = true;
  }
}

void SecretStorageWatcher::settle() {
  if (m_checking || !m_status || !m_client)
    return;
  const QString user = userId();
  // If the prompt closed and its need remains, the user turned it down, and that is stored. If a
  // key was made or restored in it, neither test holds and nothing is dismissed.
  if (m_closedUnsettled) {
    m_closedUnsettled = false;
    if (setupNeeded())
      setSetupDismissed(user, true);
    else if (restoreNeeded())
      setRestoreDismissed(user, true);
  }
  // Set-up was turned down and a key exists now (made elsewhere): the restore is not pressed
  // on this user either.
  if (isSetupDismissed(user) && !m_status->defaultKeyId.isEmpty())
    setRestoreDismissed(user, true);
  // When another panel is open m_promptShown stays false, so a later settle() can still open the
  // prompt.
  if (m_promptShown || !m_navigation || !m_navigation->inlinePanel().isEmpty())
    return;
  QString mode;
  if (setupNeeded() && !isSetupDismissed(user))
    mode = QStringLiteral("setup");
  else if (restoreNeeded() && !isRestoreDismissed(user))
    mode = QStringLiteral("restore");
  if (mode.isEmpty())
    return;
  // Both flags are set before the panel opens, so a panel signal raised during that call already
  // finds them.
  m_promptShown = true;
  m_promptOpen = true;
  emit promptShownChanged();
  m_navigation->openInlinePanel(QString::fromLatin1(PROMPT_PANEL), {{QStringLiteral("mode"), mode}});
}

} // namespace hv::security
