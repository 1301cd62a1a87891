/*
 * Keeps the unsent text, reply target and open edit of one room at a time, and parks or restores
 * text and reply as the open room changes. Typed text goes from setMessageText through a delayed
 * draft save to sendMessage, which queues the event and files the typed text under its transaction
 * ID. The outcome returns through finishSend, which announces the event ID or gives the text back.
 * Edits run separately, from startEdit through saveEdit to finishEdit, with their own transaction
 * ID. Nothing is sent without a client and a room, and late answers are matched by transaction ID.
 */
#include "features/composer/message_sender.h"

#include "core/client_config.h"
#include "core/logger.h"
#include "features/media/media_service.h"
#include "matrix/client.h"
#include "session/secure_storage.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

namespace hv::composer {

namespace {
auto &log() {
  static auto l = hv::log::createLogger(QStringLiteral("Composer"));
  return l;
}
// Each text change restarts the wait, so changes at 0, 200 and 500 ms lead to one write, at 900
// ms.
constexpr int DRAFT_SAVE_DELAY_MS = 400;
// Saving, removing and loading must all build the item name here, or a stored draft would not be
// found again.
QString draftItemName(const QString &roomId) { return QStringLiteral("hv_draft_") + roomId; }
} // namespace

MessageSender::MessageSender(QObject *parent)
    : QObject(parent),
      // Reply links point at the product's link redirector unless a caller chooses another base.
      m_linkBase(getMatrixLinkBase()), m_typing(
                                           [this](bool typing, int timeoutMs) {
                                             // Client and room are read when the notice is sent,
                                             // not when the callback is made. Anything that
                                             // changes the room must therefore end typing first,
                                             // while m_roomId still names the old one.
                                             if (m_client && !m_roomId.isEmpty())
                                               m_client->sendTyping(m_roomId, typing, timeoutMs, [](auto) {});
                                           },
                                           this) {
  m_draftTimer.setSingleShot(true);
  m_draftTimer.setInterval(DRAFT_SAVE_DELAY_MS);
  // Reads room and text at the timeout. setRoomId flushes a running timer before it switches,
  // which keeps one room's text from being stored under another.
  connect(&m_draftTimer, &QTimer::timeout, this, [this] { saveDraft(m_roomId, m_text); });
}

MessageSender::~MessageSender() {
  m_typing.leave();
  // A running timer means the last change is not written yet, and the timer is destroyed with this
  // object.
  if (m_draftTimer.isActive())
    saveDraft(m_roomId, m_text);
}

void MessageSender::scheduleDraftSave() {
  if (!m_sampleMode && !m_roomId.isEmpty())
    m_draftTimer.start();
}

// Blank text deletes the stored item, so callers drop a draft by passing an empty string. Other
// text is stored untrimmed; the reply target is not stored.
void MessageSender::saveDraft(const QString &roomId, const QString &text) {
  if (m_sampleMode || roomId.isEmpty())
    return;
  // This write makes the waiting one needless. For another room, as when a failed send is given
  // back, the timer must keep running because it belongs to the open room's text.
  if (roomId == m_roomId)
    m_draftTimer.stop();
  // The storage outlives this composer, so a write started on close still finishes.
  auto &storage = secure::SecureStorage::instance();
  if (text.trimmed().isEmpty()) {
    storage.removeSecureItem(draftItemName(roomId), &storage, [](Result<Unit>) {});
    return;
  }
  storage.setSecureItem(draftItemName(roomId), text, &storage, [](Result<Unit> r) {
    if (!r)
      log().warn(QStringLiteral("Failed to keep the draft: ") + r.error().message);
  });
}

void MessageSender::loadDraft(const QString &roomId) {
  if (m_sampleMode || roomId.isEmpty())
    return;
  // The answer may come after the user has moved on, so the requested room is captured and
  // compared with the one open by then.
  secure::SecureStorage::instance().getSecureItem(draftItemName(roomId), this, [this, roomId](std::optional<QString> text) {
    // Typing since the room opened wins over the stored draft.
    if (!text || roomId != m_roomId || !m_text.isEmpty())
      return;
    // Set directly instead of through setMessageText: a loaded draft is not typing, and it needs
    // no new write.
    m_text = *text;
    emit messageTextChanged();
  });
}



void MessageSender::setClient(matrix::Client *client) {
  if (client == m_client)
    return;
  // The list also holds the media service connection, so switching clients does not leave a second
  // one behind.
  for (const auto &c : m_clientConnections)
    disconnect(c);
  m_clientConnections.clear();
  m_client = client;
  m_attachments.setClient(client);
  m_voice.setClient(client);
  if (client) {
    // The block reason is worked out on each read and not stored; blockChanged is what makes
    // readers ask again.
    m_clientConnections << connect(client, &matrix::Client::syncStateChanged, this, &MessageSender::blockChanged);
    m_clientConnections << connect(client, &matrix::Client::changesApplied, this, [this](const matrix::ChangeSet &cs) {
      // A room marked or unmarked as a direct chat changes the recipient rule; so does any
      // membership of the user (the partner's room may be the one that changed).
      const bool direct = std::any_of(cs.accountData.cbegin(), cs.accountData.cend(),
                                      [](const auto &a) { return a.first == QLatin1String("m.direct"); });
      const bool membership = std::any_of(cs.rooms().cbegin(), cs.rooms().cend(),
                                          [](const matrix::RoomChanges &rc) { return rc.membership.has_value(); });
      const matrix::RoomChanges *mine = m_roomId.isEmpty() ? nullptr : cs.room(m_roomId);
      if (direct || membership || (mine && (mine->roomChanged || !mine->state.isEmpty())))
        emit blockChanged();
    });
  }
  if (client) {
    auto &service = media::MediaService::instance();
    // Bound before the limit is read, so the service already has this client; later changes of the
    // limit arrive through the connection below.
    service.bindClient(client);
    m_attachments.setMaxUploadSize(service.maxUploadSize());
    m_clientConnections << connect(&service, &media::MediaService::changed, this,
                                   [this] { m_attachments.setMaxUploadSize(media::MediaService::instance().maxUploadSize()); });
  }
  emit clientChanged();
  emit blockChanged();
}

// The order matters: typing ends and the draft is flushed and parked under the old ID, then the ID
// changes, then the new room's state is restored and announced.
void MessageSender::setRoomId(const QString &roomId) {
  if (roomId == m_roomId)
    return;
  m_typing.leave();
  if (!m_roomId.isEmpty()) {
    if (m_draftTimer.isActive())
      saveDraft(m_roomId, m_text);
    // A reply target alone is enough to keep an entry. With neither text nor reply the entry goes,
    // and the next visit asks secure storage instead.
    if (m_text.isEmpty() && !m_reply)
      m_drafts.remove(m_roomId);
    else
      m_drafts.insert(m_roomId, Draft{m_text, m_reply});
  }
  m_roomId = roomId;
  // An open edit belongs to the room it was started in.
  clearEdit();
  // Must be asked before take(), which removes the entry and returns an empty Draft for a missing
  // key, so an unknown room would look like one with no text.
  const bool known = m_drafts.contains(roomId);
  const Draft d = m_drafts.take(roomId);
  m_text = d.text;
  m_reply = d.reply;
  // An entry in memory is at least as recent as the stored text and also has the reply, so storage
  // is read only without one.
  if (!known)
    loadDraft(roomId);
  m_attachments.setRoomId(roomId);
  m_voice.setRoomId(roomId);
  emit roomChanged();
  emit messageTextChanged();
  emit replyChanged();
  emit blockChanged();
}

void MessageSender::setMessageText(const QString &text) {
  if (text == m_text)
    return;
  m_text = text;
  emit messageTextChanged();
  // hasMessage ignores surrounding whitespace, so a field with only spaces counts as not typing.
  m_typing.update(hasMessage());
  scheduleDraftSave();
}

MessageSendBlockReason MessageSender::sendBlockedReason() const {
  if (m_sampleMode)
    return MessageSendBlockReason::None;
  return getMessageSendBlockReason(m_client, m_client ? m_client->room(m_roomId) : nullptr, isDirect());
}

bool MessageSender::isEncrypted() const {
  if (m_sampleMode)
    return true;
  const matrix::Room *r = m_client ? m_client->room(m_roomId) : nullptr;
  return r && r->isEncrypted();
}

// A flag set to true decides alone; otherwise the room counts as direct when it appears in any
// user's room list in m.direct.
bool MessageSender::isDirect() const {
  if (m_direct || !m_client || m_roomId.isEmpty())
    return m_direct;
  const auto direct = m_client->directChats();
  for (auto it = direct.begin(); it != direct.end(); ++it)
    if (it.value().contains(m_roomId))
      return true;
  return false;
}

// Passing false hands the decision back to m.direct; it does not make a listed room count as not
// direct.
void MessageSender::setDirect(bool direct) {
  if (direct == m_direct)
    return;
  m_direct = direct;
  emit blockChanged();
}

// An empty map means no reply. The sender's ID stands in for the name when the client or room is
// not available.
QVariantMap MessageSender::replyTo() const {
  if (!m_reply)
    return {};
  QString name = m_reply->sender;
  if (m_client)
    if (const matrix::Room *r = m_client->room(m_roomId))
      name = r->memberName(m_reply->sender);
  return {{QStringLiteral("eventId"), m_reply->eventId},
          {QStringLiteral("sender"), m_reply->sender},
          {QStringLiteral("senderName"), name},
          {QStringLiteral("body"), m_reply->body}};
}

// On false the current reply target stays as it was.
bool MessageSender::replyToEvent(const QString &eventId) {
  const matrix::Room *r = m_client ? m_client->room(m_roomId) : nullptr;
  const matrix::TimelineItem *item = r ? r->findEvent(eventId) : nullptr;
  if (!item)
    return false;
  setReplyTarget(ReplyTarget{eventId, item->event.value(QLatin1String("sender")).toString(),
                             item->event.value(QLatin1String("content")).toObject().value(QLatin1String("body")).toString()});
  return true;
}

void MessageSender::setReplyTarget(const std::optional<ReplyTarget> &target) {
  m_reply = target;
  emit replyChanged();
}

namespace {
// Prefers the replacement text: an edit with body "* hi" and new content "hi" yields "hi". A
// message that was never edited yields its plain body.
QString currentBody(const QJsonObject &content) {
  const QJsonValue replaced = content.value(QLatin1String("m.new_content")).toObject().value(QLatin1String("body"));
  if (replaced.isString())
    return replaced.toString();
  return content.value(QLatin1String("body")).toString();
}
} // namespace

bool MessageSender::startEdit(const QString &eventId) {
  const matrix::Room *r = m_client ? m_client->room(m_roomId) : nullptr;
  const matrix::TimelineItem *item = r && !eventId.isEmpty() ? r->findEvent(eventId) : nullptr;
  // Refused during a save, because the pending outcome would otherwise close or reopen an edit of
  // a different message.
  if (!item || m_savingEdit)
    return false;
  const QString sender = item->event.value(QLatin1String("sender")).toString();
  QJsonObject content = item->event.value(QLatin1String("content")).toObject();
  // The newest replacement by the original sender holds the text the user sees.
  const auto &tl = r->timeline();
  // Walks back from the newest event, so with replacements "b" and then "c" the search stops at
  // "c". Replacements by other senders are skipped.
  for (auto it = tl.rbegin(); it != tl.rend(); ++it) {
    const QJsonObject c = it->event.value(QLatin1String("content")).toObject();
    const QJsonObject rel = c.value(QLatin1String("m.relates_to")).toObject();
    if (rel.value(QLatin1String("rel_type")).toString() == QLatin1String("m.replace") &&
        rel.value(QLatin1String("event_id")).toString() == eventId &&
        it->event.value(QLatin1String("sender")).toString() == sender && c.contains(QLatin1String("m.new_content"))) {
      content = c;
      break;
    }
  }
  m_editId = eventId;
  m_editOriginal = currentBody(content);
  m_editText = m_editOriginal;
  // Taken from the original event, so the replacement is sent with the same message type.
  m_editMsgtype = item->event.value(QLatin1String("content")).toObject().value(QLatin1String("msgtype")).toString();
  emit editChanged();
  emit editTextChanged();
  return true;
}

void MessageSender::setEditText(const QString &text) {
  if (text == m_editText)
    return;
  m_editText = text;
  emit editTextChanged();
}

// Does nothing while a save is under way; finishEdit then decides whether the edit closes.
void MessageSender::cancelEdit() {
  if (!m_savingEdit)
    clearEdit();
}

void MessageSender::clearEdit() {
  // Every room switch comes through here, so without an open edit no signals are sent.
  if (m_editId.isEmpty() && m_editText.isEmpty())
    return;
  m_editId.clear();
  m_editText.clear();
  m_editOriginal.clear();
  m_editMsgtype.clear();
  // With the ID gone, a late outcome of an abandoned save no longer matches and is ignored.
  m_editTxn.clear();
  m_savingEdit = false;
  emit editChanged();
  emit editTextChanged();
}

void MessageSender::saveEdit() {
  const QString text = m_editText.trimmed();
  if (!m_client || m_roomId.isEmpty() || m_editId.isEmpty() || text.isEmpty() || m_savingEdit || !m_client->room(m_roomId))
    return;
  // Compared without surrounding whitespace: changing "hi" to "hi " sends nothing.
  if (text == m_editOriginal.trimmed()) {
    clearEdit();
    return;
  }
  const QString msgtype = m_editMsgtype.isEmpty() ? QStringLiteral("m.text") : m_editMsgtype;
  // The outer body is the fallback for clients that do not know replacements: "hello" becomes "*
  // hello" there and stays "hello" in m.new_content.
  const QJsonObject content{
      {QStringLiteral("msgtype"), msgtype},
      {QStringLiteral("body"), QStringLiteral("* ") + text},
      {QStringLiteral("m.new_content"), QJsonObject{{QStringLiteral("msgtype"), msgtype}, {QStringLiteral("body"), text}}},
      {QStringLiteral("m.relates_to"),
       QJsonObject{{QStringLiteral("event_id"), m_editId}, {QStringLiteral("rel_type"), QStringLiteral("m.replace")}}}};
  m_savingEdit = true;
  emit editChanged();
  QPointer<MessageSender> self(this);
  const QString room = m_roomId;
  m_editTxn = m_client->sendEvent(m_roomId, QStringLiteral("m.room.message"), content,
                                  [self, room](const matrix::SendOutcome &o) {
                                    // The composer may be gone, the room switched or the edit
                                    // replaced by the time the answer arrives; any of these drops
                                    // the outcome.
                                    if (self && o.txnId == self->m_editTxn && room == self->m_roomId)
                                      self->finishEdit(o.ok ? matrix::DeliveryState::Sent : matrix::DeliveryState::Failed);
                                  });
  // An empty ID means the event was not queued, so no outcome can be relied on to end the saving
  // state.
  if (m_editTxn.isEmpty())
    finishEdit(matrix::DeliveryState::Failed);
}

// States other than Sent and Failed leave the edit waiting.
void MessageSender::finishEdit(matrix::DeliveryState state) {
  if (state == matrix::DeliveryState::Sent) {
    clearEdit();
  } else if (state == matrix::DeliveryState::Failed) {
    // The edit stays open with its text; the failed echo is not retried from here.
    if (m_client && !m_editTxn.isEmpty())
      m_client->cancelSend(m_roomId, m_editTxn);
    // Cleared only after cancelSend, which needs the ID to remove the failed echo.
    m_editTxn.clear();
    m_savingEdit = false;
    log().error(QStringLiteral("Failed to edit message: the server did not accept the replacement"));
    emit editChanged();
  }
}

void MessageSender::sendMessage() {
  const QString typed = m_text.trimmed();
  // No wait for the previous message: the client queues each one in order, also offline.
  if (!m_client || m_roomId.isEmpty() || typed.isEmpty() || sendBlockedReason() != MessageSendBlockReason::None ||
      !m_client->room(m_roomId))
    return;
  const QString text = convertShortcodesToEmoji(typed);
  const QJsonObject content = buildTextContent(text, m_reply, m_roomId, m_linkBase);
  // Copied before the field and reply are cleared. It holds the text as typed, so a failure gives
  // back ":agree:" and not the emoji.
  const PendingSend pending{m_roomId, typed, m_reply};
  m_text.clear();
  emit messageTextChanged();
  // The empty text deletes the stored draft and stops the timer; otherwise the sent message could
  // come back as a draft.
  saveDraft(m_roomId, QString());
  // The reply is in this message's content; the next message is not a reply unless asked.
  setReplyTarget(std::nullopt);
  m_typing.update(false);
  const QString txn = m_client->sendEvent(m_roomId, QStringLiteral("m.room.message"), content, sendDone());
  if (txn.isEmpty()) {
    log().error(QStringLiteral("Failed to send message: The room is not known"));
    restoreFailed(pending);
    emit sendFailed(QStringLiteral("The room is not known"));
    return;
  }
  // isSending changes only between none and some: two messages queued together signal once when
  // the first goes in and once when the last is done.
  const bool wasIdle = m_pending.isEmpty();
  m_pending.insert(txn, pending);
  if (wasIdle)
    emit sendingChanged();
}

matrix::SendDone MessageSender::sendDone() {
  QPointer<MessageSender> self(this);
  return [self](const matrix::SendOutcome &o) {
    if (self)
      self->finishSend(o.txnId, o.ok, o.ok ? o.eventId : o.error);
  };
}

// The third argument is the event ID on success and the error text on failure. An ID not in
// m_pending is ignored, so an outcome is handled once.
void MessageSender::finishSend(const QString &txn, bool ok, const QString &eventIdOrError) {
  const auto it = m_pending.find(txn);
  if (it == m_pending.end())
    return;
  // Copied because erase() invalidates the iterator, and the failure path still needs the text and
  // reply.
  const PendingSend p = *it;
  m_pending.erase(it);
  if (m_pending.isEmpty())
    emit sendingChanged();
  if (ok) {
    emit sent(eventIdOrError);
    return;
  }
  log().error(QStringLiteral("Failed to send message: ") + eventIdOrError);
  // Kept so that retryFailed can tell whether the field still holds this message's text.
  m_failed.insert(txn, p);
  restoreFailed(p);
  emit sendFailed(eventIdOrError);
}

bool MessageSender::retryFailed(const QString &txnId) {
  if (!m_client || m_roomId.isEmpty() || !m_client->retrySend(m_roomId, txnId, sendDone()))
    return false;
  // A message failed in an earlier run has no typed text here: nothing to take from the field.
  const PendingSend p = m_failed.take(txnId);
  // If "hello" came back and is still there, it is cleared; if it is now "hello!", it stays as a
  // new message. An unknown ID gives an empty record and leaves the field alone.
  if (p.room == m_roomId && !p.typed.isEmpty() && m_text == p.typed) {
    m_text.clear();
    emit messageTextChanged();
    saveDraft(m_roomId, QString());
    if (m_reply && p.reply && m_reply->eventId == p.reply->eventId)
      setReplyTarget(std::nullopt);
  }
  const bool wasIdle = m_pending.isEmpty();
  // Uses the open room because the record of an unknown message has none. Its empty text makes
  // restoreFailed do nothing if the retry fails too.
  m_pending.insert(txnId, PendingSend{m_roomId, p.typed, p.reply});
  if (wasIdle)
    emit sendingChanged();
  return true;
}

bool MessageSender::discardFailed(const QString &txnId) {
  if (!m_client || m_roomId.isEmpty())
    return false;
  m_failed.remove(txnId);
  return m_client->cancelSend(m_roomId, txnId);
}

void MessageSender::restoreFailed(const PendingSend &p) {
  // The text goes back where it was typed, as typed (shortcodes included), unless the user has
  // started another message there: that one is not overwritten, the failed one stays marked in
  // the timeline.
  if (p.typed.isEmpty())
    return;
  if (p.room == m_roomId) {
    if (!m_text.trimmed().isEmpty())
      return;
    // The failure handler has already reported the message as not pending, so the field now holds
    // the text for another attempt. A reply chosen in the meantime is kept.
    m_text = p.typed;
    emit messageTextChanged();
    scheduleDraftSave();
    if (!m_reply && p.reply)
      setReplyTarget(p.reply);
    return;
  }
  // Creates the entry if the room has none. setRoomId then finds the room known and shows this
  // text instead of asking storage.
  Draft &d = m_drafts[p.room];
  if (!d.text.trimmed().isEmpty())
    return;
  d.text = p.typed;
  if (!d.reply)
    d.reply = p.reply;
  // Written at once, since the draft timer serves only the open room.
  saveDraft(p.room, p.typed);
}

void MessageSender::attachFiles(const QList<QUrl> &files) {
  if (sendBlockedReason() != MessageSendBlockReason::None)
    return;
  m_attachments.uploadPaths(files);
}

bool MessageSender::pasteClipboardImages() {
  const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
  if (!mime)
    return false;
  QList<media::AttachmentFile> files;
  // Image files copied in a file manager come as URLs with an image type.
  for (const QUrl &u : mime->urls())
    if (u.isLocalFile())
      if (auto f = media::readAttachmentFile(u.toLocalFile()); f && f.value().mimeType.startsWith(QLatin1String("image/")))
        files << f.value();
  // Used only when no image file was found, for example with a copied picture that has no file.
  // The pixels are encoded as PNG in memory.
  if (files.isEmpty() && mime->hasImage()) {
    const QImage img = qvariant_cast<QImage>(mime->imageData());
    if (!img.isNull()) {
      QByteArray png;
      QBuffer buf(&png);
      buf.open(QIODevice::WriteOnly);
      img.save(&buf, "PNG");
      files << media::AttachmentFile{QStringLiteral("image.png"), QStringLiteral("image/png"), png};
    }
  }
  if (files.isEmpty())
    return false;
  // Blocked rooms ignore pasted images (and the paste is still not inserted as text).
  if (sendBlockedReason() == MessageSendBlockReason::None)
    m_attachments.uploadFiles(files);
  return true;
}

// Sample mode counts as encrypted, so it stops here. Nothing is marked locally; in Matrix,
// encryption cannot be turned off again once a room has it.
void MessageSender::enableEncryption() {
  if (!m_client || m_roomId.isEmpty() || isEncrypted())
    return;
  m_client->sendStateEvent(m_roomId, QStringLiteral("m.room.encryption"), QString(),
                           QJsonObject{{QStringLiteral("algorithm"), QStringLiteral("m.megolm.v1.aes-sha2")}},
                           [](Result<QJsonObject> r) {
                             if (!r)
                               log().error(QStringLiteral("Failed to enable encryption: ") + r.error().message);
                           });
}

} // namespace hv::composer
