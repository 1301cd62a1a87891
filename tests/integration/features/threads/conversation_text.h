// What a thread conversation shows, as the tests compare it.
#pragma once

#include "features/threads/threads.h"

#include <QStringList>

namespace hv::test {

// The bodies of its messages, root first.
inline QStringList bodies(const threads::ThreadConversation &c) {
  QStringList out;
  for (const QVariant &m : c.messages())
    out << m.toMap().value(QStringLiteral("body")).toString();
  return out;
}

} // namespace hv::test
