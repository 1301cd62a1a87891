// Formatted message bodies are parsed on a worker thread: however hostile a body, the interface
// thread never parses HTML. A row asks for its body's block model; when it is not ready yet the
// row shows the plain body and the parse is queued once, and `parsed` tells when to build the
// row again. Bodies over the event size limit are never parsed (the plain body is shown).
#pragma once

#include "features/richtext/formatted_body.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QThreadPool>

#include <deque>
#include <memory>

namespace hv::timeline {

// A Matrix event is at most 65 536 bytes, so no formatted body a homeserver relays is larger;
// anything larger did not come through one and is shown as its plain `body`.
inline constexpr qsizetype MAX_FORMATTED_BODY_BYTES = 65536;
// Parsed bodies kept for rows built again (scrolling back, edits, reactions).
inline constexpr int BODY_CACHE_SIZE = 2000;

bool formattedBodyTooLarge(const QString &html);

class BodyParser : public QObject {
  Q_OBJECT
public:
  explicit BodyParser(QObject *parent = nullptr);
  ~BodyParser() override;

  // The block model when it is ready; otherwise null, and the parse is queued (once).
  std::shared_ptr<const richtext::FormattedBody> lookup(const QString &html);
  // Parses still queued or running (tests).
  int pending() const { return int(m_pending.size()); }

signals:
  void parsed(const QString &html);

private:
  void finish(const QString &html, std::shared_ptr<const richtext::FormattedBody> body);

  QThreadPool m_pool;
  QHash<QString, std::shared_ptr<const richtext::FormattedBody>> m_done;
  std::deque<QString> m_order; // oldest first, for eviction
  QSet<QString> m_pending;
};

} // namespace hv::timeline
