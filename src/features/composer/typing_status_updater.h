// Typing notices of the open room: "typing" at most once per 5 s while the user types, "stopped"
// when the field empties, on send, on a quiet 5 s, and when the room changes. Best effort.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

namespace hv::composer {

inline constexpr int TYPING_TIMEOUT_MS = 5000;

class TypingStatusUpdater : public QObject {
  Q_OBJECT
public:
  // `send` delivers one notice (typing, timeout ms); failures are the sender's to ignore.
  using Sender = std::function<void(bool typing, int timeoutMs)>;
  using Clock = std::function<qint64()>;

  explicit TypingStatusUpdater(Sender send, QObject *parent = nullptr);
  void setClock(Clock clock) { m_clock = std::move(clock); }
  // The user's showTypingIndicator setting; off sends nothing at all.
  void setEnabled(bool on) { m_enabled = on; }

  void update(bool typing);
  // The room changes or the chat closes: a notice still outstanding is withdrawn.
  void leave();
  bool outstanding() const { return m_lastSent != 0; }
  // The 5 s timer's action (public so tests drive it with their own clock).
  void onTimer();

private:
  Sender m_send;
  Clock m_clock;
  bool m_enabled = true;
  qint64 m_lastSent = 0;
  QTimer m_timer;
};

} // namespace hv::composer
