// The verification dialog's state: one request at a time, outgoing (to one of our devices, to
// all of them, or to another user in a direct chat) or incoming (from another device of ours; a
// request from another user arrives as the card in the chat and is opened from there). The
// phase follows the module; as the initiator the SAS method starts by itself once the other
// side is ready, and the other side's start is accepted at once. A device shows verified only
// after the module finished the SAS flow; closing before that cancels the request.
#pragma once

#include "e2ee/verification.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantList>

namespace hv::matrix {
class Client;
}

namespace hv::security {

class VerificationController : public QObject {
  Q_OBJECT
  Q_MOC_INCLUDE("matrix/client.h")
  Q_PROPERTY(hv::matrix::Client *client READ client WRITE setClient NOTIFY clientChanged)
  // A request is shown (the dialog is open).
  Q_PROPERTY(bool active READ active NOTIFY stateChanged)
  // Unsent 1, Requested 2, Ready 3, Started 4, Cancelled 5, Done 6.
  Q_PROPERTY(int phase READ phase NOTIFY stateChanged)
  Q_PROPERTY(bool initiator READ initiator NOTIFY stateChanged)
  Q_PROPERTY(bool selfVerification READ selfVerification NOTIFY stateChanged)
  Q_PROPERTY(QString otherUserId READ otherUserId NOTIFY stateChanged)
  Q_PROPERTY(QString otherDeviceId READ otherDeviceId NOTIFY stateChanged)
  // The SAS data, once both sides can show it: [{name, symbol, icon}], and "1234 5678 9012".
  Q_PROPERTY(bool sasReady READ sasReady NOTIFY stateChanged)
  Q_PROPERTY(QVariantList emoji READ emoji NOTIFY stateChanged)
  Q_PROPERTY(QString decimals READ decimals NOTIFY stateChanged)
  Q_PROPERTY(bool confirming READ confirming NOTIFY stateChanged)
  Q_PROPERTY(bool accepting READ accepting NOTIFY stateChanged)
  // After this device was verified by another of ours: the secrets that device sends are taken
  // and the key backup is restored (room keys handled and in all; 0 of 0 while fetched).
  Q_PROPERTY(bool restoringHistory READ restoringHistory NOTIFY restoreChanged)
  Q_PROPERTY(int restoredKeys READ restoredKeys NOTIFY restoreChanged)
  Q_PROPERTY(int restoreTotal READ restoreTotal NOTIFY restoreChanged)
  // How a cancelled request ended: "mismatch", "timeout", "other" or "".
  Q_PROPERTY(QString cancelReason READ cancelReason NOTIFY stateChanged)
  // This device is signed in to an account with cross-signing, is not cross-signed itself,
  // and another device of the account could verify it (checked after the first sync).
  Q_PROPERTY(bool thisDeviceNeedsVerification READ thisDeviceNeedsVerification NOTIFY trustChanged)
  // This device is verified (cross-signed by an identity this device trusts); false while
  // unknown or when the check fails.
  Q_PROPERTY(bool thisDeviceVerified READ thisDeviceVerified NOTIFY trustChanged)
  // Opens the dialog for requests of our other devices (the main screen's controller does; a
  // page's own one for the requests it starts does not).
  Q_PROPERTY(bool handlesIncoming MEMBER m_handlesIncoming NOTIFY handlesIncomingChanged)
public:
  explicit VerificationController(QObject *parent = nullptr);

  matrix::Client *client() const;
  void setClient(matrix::Client *client);
  bool active() const { return !m_flowId.isEmpty(); }
  int phase() const { return int(m_state.phase); }
  bool initiator() const { return m_state.weStarted; }
  bool selfVerification() const { return m_userId == ownUserId(); }
  QString otherUserId() const { return m_userId; }
  QString otherDeviceId() const { return m_state.otherDeviceId; }
  bool sasReady() const { return m_state.canBePresented && !m_state.emoji.isEmpty(); }
  QVariantList emoji() const;
  QString decimals() const;
  bool confirming() const { return m_confirming; }
  bool accepting() const { return m_accepting; }
  bool restoringHistory() const { return m_restoringHistory; }
  int restoredKeys() const { return m_restoredKeys; }
  int restoreTotal() const { return m_restoreTotal; }
  QString cancelReason() const;
  bool thisDeviceNeedsVerification() const { return m_needsVerification; }
  bool thisDeviceVerified() const { return m_thisVerified; }
  // Reads this device's trust again (after a verification or an unlock with the key).
  Q_INVOKABLE void checkThisDevice();
  // Reads whether another user's identity is verified; answers with userTrustRead (false while
  // the user has no cross-signing identity or the read fails).
  Q_INVOKABLE void checkUser(const QString &userId);

  // Outgoing requests. A failure is logged and emits requestFailed (nothing is shown).
  Q_INVOKABLE void verifyOwnDevice(const QString &deviceId);
  Q_INVOKABLE void verifyWithOtherDevices();
  Q_INVOKABLE void verifyUser(const QString &userId, const QString &roomId);
  // Opens a request from another user that arrived in a room (the chat's card).
  Q_INVOKABLE void openRoomRequest(const QString &userId, const QString &flowId);

  Q_INVOKABLE void accept();
  Q_INVOKABLE void confirm();
  Q_INVOKABLE void mismatch();
  // Cancels the request unless it is done or cancelled, then removes the dialog.
  Q_INVOKABLE void close();
  // Removes the dialog without sending anything (after done or cancelled).
  Q_INVOKABLE void dismiss();

  // The icon of one SAS emoji, by its name.
  Q_INVOKABLE static QString iconFor(const QString &name);

signals:
  void clientChanged();
  void stateChanged();
  void requestFailed();
  // The dialog went away; the devices page reloads its trust states.
  void closed();
  // A verification finished; trust changed.
  void verified();
  void trustChanged();
  void userTrustRead(const QString &userId, bool verified);
  void handlesIncomingChanged();
  void restoreChanged();
  // The key backup was restored with the backup key another device sent (`imported` keys).
  void historyRestored(int imported);

private:
  QString ownUserId() const;
  e2ee::VerificationService *service() const;
  void show(const QString &userId, const QString &flowId);
  void refresh();
  void apply(const e2ee::VerificationState &s);
  void onRequestReceived(const QString &sender, const QString &flowId, const QString &roomId);
  void finishOutgoing(Result<QString> r, int generation);
  void restoreHistory();

  QPointer<hv::matrix::Client> m_client;
  QPointer<e2ee::VerificationService> m_service;
  QString m_userId;
  QString m_flowId;
  e2ee::VerificationState m_state;
  bool m_starting = false;
  bool m_sasAccepted = false;
  bool m_confirming = false;
  bool m_accepting = false;
  bool m_verifiedSent = false;
  bool m_needsVerification = false;
  bool m_thisVerified = false;
  bool m_handlesIncoming = true;
  bool m_restoringHistory = false;
  int m_restoredKeys = 0;
  int m_restoreTotal = 0;
  int m_trustGeneration = 0;
  int m_generation = 0;
  QTimer m_poll;
};

} // namespace hv::security
