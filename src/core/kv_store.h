// KvStore: the persistent key-value store of the profile (SQLite, kv.sqlite), with change
// notifications that reach the other processes running the same profile.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace hv {

class KvStore : public QObject {
  Q_OBJECT
public:
  // The store of the selected profile (Profile::path("kv.sqlite")), created on first use.
  static KvStore &instance();

  // A store over any database file; tests use two instances on one file as two processes.
  explicit KvStore(const QString &databasePath, QObject *parent = nullptr);
  ~KvStore() override;

  std::optional<QString> getItem(const QString &key) const;
  void setItem(const QString &key, const QString &value);
  void removeItem(const QString &key);
  // Removes every key.
  void clear();
  QStringList keys() const;

signals:
  // Another process (another KvStore on the same file) changed `key`; `cleared` is true, and
  // `key` empty, when that process cleared the whole store. Never emitted for own writes.
  void externalChange(const QString &key, bool cleared);

private:
  struct Impl;
  Impl *d;
};

// The per-window session store: memory only, gone when the window closes.
class SessionStore {
public:
  static SessionStore &instance();
  std::optional<QString> getItem(const QString &key) const;
  void setItem(const QString &key, const QString &value);
  void removeItem(const QString &key);
  void clear();

private:
  QHash<QString, QString> m_items;
};

} // namespace hv
