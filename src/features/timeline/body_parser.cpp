#include "features/timeline/body_parser.h"

namespace hv::timeline {

bool formattedBodyTooLarge(const QString &html) {
  if (html.size() > MAX_FORMATTED_BODY_BYTES)
    return true; // every UTF-16 unit is at least one byte
  if (html.size() * 3 <= MAX_FORMATTED_BODY_BYTES)
    return false; // and at most three
  qsizetype bytes = 0;
  for (qsizetype i = 0; i < html.size(); ++i) {
    const char16_t c = html.at(i).unicode();
    if (c < 0x80)
      bytes += 1;
    else if (c < 0x800)
      bytes += 2;
    else if (QChar::isHighSurrogate(c) && i + 1 < html.size() && QChar::isLowSurrogate(html.at(i + 1).unicode())) {
      bytes += 4;
      ++i;
    } else {
      bytes += 3;
    }
  }
  return bytes > MAX_FORMATTED_BODY_BYTES;
}

BodyParser::BodyParser(QObject *parent) : QObject(parent) {
  m_pool.setMaxThreadCount(1);
  m_pool.setObjectName(QStringLiteral("FormattedBodyParser"));
}

BodyParser::~BodyParser() {
  m_pool.clear();
  m_pool.waitForDone(); // answers posted to this object meanwhile are dropped with it
}

std::shared_ptr<const richtext::FormattedBody> BodyParser::lookup(const QString &html) {
  if (const auto it = m_done.constFind(html); it != m_done.constEnd())
    return it.value();
  if (m_pending.contains(html))
    return nullptr;
  m_pending.insert(html);
  // The link host is read here, on the interface thread that sets it.
  richtext::BuildOptions options;
  m_pool.start([this, html, options] {
    auto body = std::make_shared<const richtext::FormattedBody>(richtext::buildFormattedBody(html, options));
    QMetaObject::invokeMethod(this, [this, html, body] { finish(html, body); }, Qt::QueuedConnection);
  });
  return nullptr;
}

void BodyParser::finish(const QString &html, std::shared_ptr<const richtext::FormattedBody> body) {
  m_pending.remove(html);
  if (!m_done.contains(html)) {
    m_order.push_back(html);
    while (m_order.size() > size_t(BODY_CACHE_SIZE)) {
      m_done.remove(m_order.front());
      m_order.pop_front();
    }
  }
  m_done.insert(html, std::move(body));
  emit parsed(html);
}

} // namespace hv::timeline
