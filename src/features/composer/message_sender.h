// The composer of the selected room: its text, send rules, rich replies, typing notices,
// attachments, voice messages and the per-room drafts (text and reply target stay with their room in memory).
#pragma once

#include "features/composer/message_content.h"
#include "features/composer/send_block.h"
#include "features/composer/typing_status_updater.h"
#include "features/media/attachment_sender.h"
#include "features/media/voice_message.h"

#include <QHash>
#include <QObject>
#include <QTimer>
#include <QPointer>
#include <QVariantMap>
#include <optional>

namespace hv::matrix {
class Client;
enum class DeliveryState;
}

namespace hv::composer {

class MessageSender : public QObject {
  Q_OBJECT
  Q_PROPERTY(hv::matrix::Client *client READ client WRITE setClient NOTIFY clientChanged)
  Q_PROPERTY(QString linkBase READ linkBase WRITE setLinkBase NOTIFY clientChanged)
  Q_PROPERTY(bool typingEnabled READ typingEnabled WRITE setTypingEnabled NOTIFY clientChanged)
  Q_PROPERTY(QString roomId READ roomId WRITE setRoomId NOTIFY roomChanged)
  Q_PROPERTY(QString messageText READ messageText WRITE setMessageText NOTIFY messageTextChanged)
  Q_PROPERTY(bool hasMessage READ hasMessage NOTIFY messageTextChanged)
  Q_PROPERTY(bool isSending READ isSending NOTIFY sendingChanged)
  Q_PROPERTY(QString sendBlockedReason READ sendBlockedReasonName NOTIFY blockChanged)
  Q_PROPERTY(QString sendBlockedKey READ sendBlockedKey NOTIFY blockChanged)
  Q_PROPERTY(QVariantMap replyTo READ replyTo NOTIFY replyChanged)
  Q_PROPERTY(bool isEncrypted READ isEncrypted NOTIFY blockChanged)
  Q_PROPERTY(bool isDirect READ isDirect WRITE setDirect NOTIFY blockChanged)
  Q_PROPERTY(hv::media::AttachmentSender *attachments READ attachments CONSTANT)
  Q_PROPERTY(hv::media::VoiceMessage *voice READ voice CONSTANT)
  Q_PROPERTY(bool isEditing READ isEditing NOTIFY editChanged)
  Q_PROPERTY(bool isSavingEdit READ isSavingEdit NOTIFY editChanged)
  Q_PROPERTY(QString editingEventId READ editingEventId NOTIFY editChanged)
  Q_PROPERTY(QString editText READ editText WRITE setEditText NOTIFY editTextChanged)
public:
  explicit MessageSender(QObject *parent = nullptr);
  ~MessageSender() override;

  void setClient(matrix::Client *client);
  matrix::Client *client() const { return m_client; }
  QString linkBase() const { return m_linkBase; }
  void setLinkBase(const QString &base) {
    m_linkBase = base;
    emit clientChanged();
  }
  bool typingEnabled() const { return m_typingEnabled; }
  void setTypingEnabled(bool on) {
    m_typingEnabled = on;
    m_typing.setEnabled(on);
    emit clientChanged();
  }
  TypingStatusUpdater &typing() { return m_typing; }

  QString roomId() const { return m_roomId; }
  void setRoomId(const QString &roomId);
  QString messageText() const { return m_text; }
  void setMessageText(const QString &text);
  bool hasMessage() const { return !m_text.trimmed().isEmpty(); }
  // Some message of this composer is in the client's queue, not yet confirmed by the server.
  bool isSending() const { return !m_pending.isEmpty(); }
  MessageSendBlockReason sendBlockedReason() const;
  QString sendBlockedReasonName() const { return sendBlockReasonName(sendBlockedReason()); }
  QString sendBlockedKey() const { return sendBlockReasonKey(sendBlockedReason()); }
  QVariantMap replyTo() const;
  bool isEncrypted() const;
  // A direct chat: the room is listed in the user's m.direct (or the caller says so).
  bool isDirect() const;
  void setDirect(bool direct);
  media::AttachmentSender *attachments() { return &m_attachments; }
  media::VoiceMessage *voice() { return &m_voice; }

  // Reply to an event of the open room (found in its timeline) or to a given target.
  Q_INVOKABLE bool replyToEvent(const QString &eventId);
  Q_INVOKABLE void replyToTarget(const QString &eventId, const QString &sender, const QString &body) {
    setReplyTarget(ReplyTarget{eventId, sender, body});
  }
  // Developer previews: behave as a joined, encrypted room without a client.
  Q_PROPERTY(bool sampleMode MEMBER m_sampleMode NOTIFY blockChanged)
  void setReplyTarget(const std::optional<ReplyTarget> &target);
  Q_INVOKABLE void clearReply() { setReplyTarget(std::nullopt); }
  Q_INVOKABLE void sendMessage();
  // A message of the open room that failed goes into the queue again; its text, if it was given
  // back to the field and is still there unchanged, leaves the field (it must not go twice).
  Q_INVOKABLE bool retryFailed(const QString &txnId);
  // A failed message leaves the queue and the timeline; text given back to the field stays.
  Q_INVOKABLE bool discardFailed(const QString &txnId);
  Q_INVOKABLE void attachFiles(const QList<QUrl> &files);
  Q_INVOKABLE void enableEncryption();
  // Images on the clipboard are sent as attachments (true: the normal paste is suppressed).
  Q_INVOKABLE bool pasteClipboardImages();

  // Editing one of the open room's messages: the edit bar replaces the composer while it lasts.
  bool isEditing() const { return !m_editId.isEmpty(); }
  bool isSavingEdit() const { return m_savingEdit; }
  QString editingEventId() const { return m_editId; }
  QString editText() const { return m_editText; }
  void setEditText(const QString &text);
  // The text starts as the message's current text (its latest replacement's). False when the
  // event is not in the room's window.
  Q_INVOKABLE bool startEdit(const QString &eventId);
  Q_INVOKABLE void cancelEdit();
  // Sends the replacement; an unchanged text just closes the edit.
  Q_INVOKABLE void saveEdit();

signals:
  void clientChanged();
  void roomChanged();
  void messageTextChanged();
  void sendingChanged();
  void blockChanged();
  void replyChanged();
  void editChanged();
  void editTextChanged();
  // The send failed; the text is back in the field.
  void sendFailed(const QString &message);
  void sent(const QString &eventId);

private:
  struct Draft {
    QString text;
    std::optional<ReplyTarget> reply;
  };
  // A message handed to the client's queue: what to give back to the field if it fails.
  struct PendingSend {
    QString room;
    QString typed;
    std::optional<ReplyTarget> reply;
  };
  // Completes a queued message of this composer (sent, or failed: its text comes back).
  matrix::SendDone sendDone();
  void finishSend(const QString &txn, bool ok, const QString &eventIdOrError);
  void restoreFailed(const PendingSend &p);
  // Unsent text survives a crash or a restart: kept per room in secure storage (encrypted at
  // rest like every other secret of the profile), written shortly after typing stops.
  void scheduleDraftSave();
  void saveDraft(const QString &roomId, const QString &text);
  void loadDraft(const QString &roomId);
  QTimer m_draftTimer;

  QPointer<matrix::Client> m_client;
  QString m_linkBase;
  QString m_roomId;
  QString m_text;
  bool m_direct = false;
  bool m_typingEnabled = true;
  bool m_sampleMode = false;
  std::optional<ReplyTarget> m_reply;
  QHash<QString, Draft> m_drafts;
  TypingStatusUpdater m_typing;
  media::AttachmentSender m_attachments;
  // Recording and sending voice messages of the open room; a room switch discards a recording.
  media::VoiceMessage m_voice;
  void clearEdit();
  void finishEdit(matrix::DeliveryState state);
  QHash<QString, PendingSend> m_pending; // by transaction ID
  QHash<QString, PendingSend> m_failed;  // failed sends of this run, by transaction ID
  QString m_editId, m_editText, m_editOriginal, m_editMsgtype, m_editTxn;
  bool m_savingEdit = false;
  QList<QMetaObject::Connection> m_clientConnections;
};

} // namespace hv::composer
