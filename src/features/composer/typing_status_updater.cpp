/*
 * Thins out frequent update() calls into few notices. Everything hangs on m_lastSent, the clock
 * time of the last "typing" notice, where 0 means there is nothing to withdraw.
 */
#include "features/composer/typing_status_updater.h"

#include <QDateTime>

namespace hv::composer {

TypingStatusUpdater::TypingStatusUpdater(Sender send, QObject *parent)
    : QObject(parent), m_send(std::move(send)), m_clock([] { return QDateTime::currentMSecsSinceEpoch(); }) {
  m_timer.setSingleShot(true);
  connect(&m_timer, &QTimer::timeout, this, &TypingStatusUpdater::onTimer);
}

void TypingStatusUpdater::update(bool typing) {
  if (!m_enabled)
    return;
  const qint64 now = m_clock();
  if (typing) {
    // Sent at 10000, a call at 12000 is dropped and one at 15000 sends again.
    if (m_lastSent != 0 && now - m_lastSent < TYPING_TIMEOUT_MS)
      return;
    m_send(true, TYPING_TIMEOUT_MS);
    m_lastSent = now;
    m_timer.start(TYPING_TIMEOUT_MS);
    return;
  }
  m_timer.stop();
  // A notice older than its timeout has lapsed by itself and needs no withdrawal.
  if (m_lastSent != 0 && now - m_lastSent < TYPING_TIMEOUT_MS)
    m_send(false, 0);
  m_lastSent = 0;
}

void TypingStatusUpdater::onTimer() {
  if (m_lastSent == 0)
    return;
  // Timer and m_clock can disagree: at 4990 ms by the clock, wait another 10.
  if (m_clock() - m_lastSent < TYPING_TIMEOUT_MS) {
    // A newer notice went out since the timer started.
    m_timer.start(int(TYPING_TIMEOUT_MS - (m_clock() - m_lastSent)));
    return;
  }
  m_send(false, 0);
  m_lastSent = 0;
}

void TypingStatusUpdater::leave() {
  m_timer.stop();
  if (m_enabled && m_lastSent != 0)
    m_send(false, 0);
  m_lastSent = 0;
}

} // namespace hv::composer
