// The automatic recovery-key prompt: once the first sync is complete, and again whenever the
// account's default secret-storage key changes, the secret-storage status is read; an account
// without secret storage is offered the set-up, a device without the account's secrets the
// restore, in the inline panel "secret-storage-prompt", at most once per session. Closing the
// prompt while it is still needed remembers the dismissal per user (the two flags below).
#pragma once

#include "e2ee/secret_storage.h"
#include "features/navigation/navigation_store.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

namespace hv::matrix {
class Client;
class ChangeSet;
} // namespace hv::matrix

namespace hv::security {

// Persistent per-user dismissal flags ("<name>:<userId>" = "true"). Without a user ID both read
// as not set and writes are dropped.
bool isSetupDismissed(const QString &userId);
bool isRestoreDismissed(const QString &userId);
void setSetupDismissed(const QString &userId, bool dismissed);
void setRestoreDismissed(const QString &userId, bool dismissed);

class SecretStorageWatcher : public QObject {
  Q_OBJECT
  Q_MOC_INCLUDE("matrix/client.h")
  Q_PROPERTY(hv::matrix::Client *client READ client WRITE setClient NOTIFY clientChanged)
  Q_PROPERTY(hv::nav::NavigationStore *navigation READ navigation WRITE setNavigation NOTIFY navigationChanged)
  // The last status read: known (the check answered), the default key, whether it has a phrase.
  Q_PROPERTY(bool statusKnown READ statusKnown NOTIFY statusChanged)
  Q_PROPERTY(QString defaultKeyId READ defaultKeyId NOTIFY statusChanged)
  Q_PROPERTY(bool hasKeyDescription READ hasKeyDescription NOTIFY statusChanged)
  Q_PROPERTY(bool hasPassphrase READ hasPassphrase NOTIFY statusChanged)
  Q_PROPERTY(bool setupNeeded READ setupNeeded NOTIFY statusChanged)
  Q_PROPERTY(bool restoreNeeded READ restoreNeeded NOTIFY statusChanged)
  Q_PROPERTY(bool promptShown READ promptShown NOTIFY promptShownChanged)
public:
  explicit SecretStorageWatcher(QObject *parent = nullptr);

  matrix::Client *client() const;
  void setClient(matrix::Client *client);
  nav::NavigationStore *navigation() const { return m_navigation; }
  void setNavigation(nav::NavigationStore *navigation);

  bool statusKnown() const { return m_status.has_value(); }
  QString defaultKeyId() const { return m_status ? m_status->defaultKeyId : QString(); }
  bool hasKeyDescription() const { return m_status && m_status->hasKeyDescription; }
  bool hasPassphrase() const { return m_status && m_status->hasPassphrase; }
  bool setupNeeded() const;
  bool restoreNeeded() const;
  bool promptShown() const { return m_promptShown; }

  // Reads the status again (after a key was created or entered elsewhere).
  Q_INVOKABLE void recheck();

signals:
  void clientChanged();
  void navigationChanged();
  void statusChanged();
  void promptShownChanged();

private:
  void onChanges(const matrix::ChangeSet &changes);
  void onPanelChanged();
  // After a check: remember a dismissal of a closed prompt, or open the prompt.
  void settle();
  QString userId() const;
  QString accountDefaultKeyId() const;

  QPointer<matrix::Client> m_client;
  QPointer<nav::NavigationStore> m_navigation;
  std::optional<e2ee::SecretStorageStatus> m_status;
  bool m_initialSyncComplete = false;
  bool m_checking = false;
  bool m_recheckQueued = false;
  bool m_promptShown = false;
  bool m_promptOpen = false;
  // The prompt was closed; its dismissal is decided by the next status.
  bool m_closedUnsettled = false;
  QString m_lastDefaultKeyId;
  int m_generation = 0;
};

} // namespace hv::security
