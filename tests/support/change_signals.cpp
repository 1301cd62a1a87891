/*
 * Turns the change set a client announces into separate Qt signals, so that a test can spy on a
 * single kind of change. One lambda does all the work and keeps no state: presence, account data
 * and to-device events go out first, then the changes of one room after another. Within a room the
 * signals follow a fixed order, with timeline events ahead of membership, echo and receipt
 * changes.
 */
#include "support/change_signals.h"

namespace hv::test {

ChangeSignals::ChangeSignals(matrix::Client *client, QObject *parent) : QObject(parent) {
  connect(client, &matrix::Client::changesApplied, this, [this](const matrix::ChangeSet &cs) {
    for (const auto &[user, content] : cs.presence)
      emit presenceChanged(user, content);
    for (const auto &[type, content] : cs.accountData)
      emit accountDataChanged(type, content);
    if (!cs.toDevice.isEmpty())
      emit toDeviceEvents(cs.toDevice);
    for (const matrix::RoomChanges &rc : cs.rooms()) {
      for (const QJsonObject &e : rc.olderEvents)
        emit timelineEvent(rc.roomId, e, false);
      for (const QJsonObject &e : rc.newEvents)
        emit timelineEvent(rc.roomId, e, true);
      // Local echoes are reported as live, just like events from a sync; olderEvents alone carry
      // false.
      for (const QJsonObject &e : rc.addedEchoes)
        emit timelineEvent(rc.roomId, e, true);
      if (rc.membership)
        emit myMembershipChanged(rc.roomId, *rc.membership, rc.previousMembership);
      for (const auto &[type, content] : rc.accountData)
        emit roomAccountDataChanged(rc.roomId, type, content);
      if (rc.timelineReset)
        emit timelineReset(rc.roomId);
      // An empty list of typing users is still a change and is emitted; an unset optional means
      // typing did not change.
      if (rc.typing)
        emit typingChanged(rc.roomId, *rc.typing);
      for (const matrix::ConfirmedSend &c : rc.confirmedSends)
        emit localEchoRemoved(rc.roomId, c.txnId, c.eventId);
      for (const matrix::EchoChange &e : rc.echoes)
        emit localEchoChanged(rc.roomId, e.txnId, e.state);
      for (const QString &id : rc.redacted)
        emit eventRedacted(rc.roomId, id);
      for (const QString &id : rc.changedEvents)
        emit eventUpdated(rc.roomId, id);
      for (const matrix::ReceiptChange &r : rc.receipts)
        emit receiptReceived(rc.roomId, r.eventId, r.userId, r.receiptType);
      if (rc.unreadChanged)
        emit unreadCountsChanged(rc.roomId);
    }
  });
}

} // namespace hv::test
