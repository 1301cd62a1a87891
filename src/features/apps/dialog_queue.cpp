/*
 * Holds requests in arrival order, the first being the shown one, and resolves each through its
 * callback.
 */
#include "features/apps/dialog_queue.h"

namespace hv::apps {

void DialogQueue::push(const QVariantMap &request, Done done) {
  m_items.append(Item{request, std::move(done)});
  emit currentChanged();
}

void DialogQueue::answer(bool yes) {
  if (m_items.isEmpty())
    return;
  // Removed before its callback runs, so a callback that pushes or answers again meets the queue
  // already advanced.
  const Item shown = m_items.takeFirst();
  emit currentChanged();
  if (shown.done)
    shown.done(yes);
}

void DialogQueue::clear() {
  const auto items = std::exchange(m_items, {});
  if (!items.isEmpty())
    emit currentChanged();
  for (const auto &item : items)
    if (item.done)
      item.done(false);
}

} // namespace hv::apps
