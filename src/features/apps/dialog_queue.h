// The host dialogs one running app can raise (permission requests, its own confirmations): one
// is shown at a time, the rest wait first in first out, and answering the shown one resolves it
// and shows the next. A request never times out; one dropped with the app resolves false.
#pragma once

#include <QList>
#include <QObject>
#include <QVariantMap>
#include <functional>

namespace hv::apps {

class DialogQueue : public QObject {
  Q_OBJECT
  // The shown request's content (empty when none is shown).
  Q_PROPERTY(QVariantMap current READ current NOTIFY currentChanged)
  Q_PROPERTY(bool active READ active NOTIFY currentChanged)
  Q_PROPERTY(int waiting READ waiting NOTIFY currentChanged)
public:
  using Done = std::function<void(bool)>;
  explicit DialogQueue(QObject *parent = nullptr) : QObject(parent) {}
  ~DialogQueue() override { clear(); }

  void push(const QVariantMap &request, Done done);
  // Resolves the shown request and shows the next one.
  Q_INVOKABLE void answer(bool yes);
  // Resolves every request, shown or waiting, with false.
  void clear();

  QVariantMap current() const { return m_items.isEmpty() ? QVariantMap() : m_items.first().request; }
  bool active() const { return !m_items.isEmpty(); }
  int waiting() const { return m_items.size() > 1 ? int(m_items.size() - 1) : 0; }

signals:
  void currentChanged();

private:
  struct Item {
    QVariantMap request;
    Done done;
  };
  QList<Item> m_items;
};

} // namespace hv::apps
