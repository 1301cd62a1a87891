// One running process per profile: the first start holds the profile's instance lock and
// listens on a local socket named after the profile; a later start on the same profile hands
// it the links it was given, asks it to raise its window and exits. Two processes on one profile would fight over
// its stores (a locked sync store, a refresh token spent twice).
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class QLocalServer;
class QLockFile;

namespace hv::host {

class SingleInstance : public QObject {
  Q_OBJECT
public:
  enum class Outcome { Primary, HandedOver, Failed };

  // `profileDirectory` names the profile; `waitMs` bounds the wait for a running process
  // that holds the lock but does not listen yet.
  explicit SingleInstance(QString profileDirectory, QObject *parent = nullptr);
  ~SingleInstance() override;

  // At most MAX_LINKS links of at most MAX_LINK_LENGTH characters each are handed over.
  static constexpr int MAX_LINKS = 16;
  static constexpr int MAX_LINK_LENGTH = 4096;
  Outcome claim(int waitMs = 10000, const QStringList &links = {});
  // The local socket's name for a profile (a hash of its directory: paths can be too long).
  static QString serverName(const QString &profileDirectory);

signals:
  // Another start on this profile asked for the window.
  void raiseRequested();
  // Another start on this profile was given a link (before it asks for the window).
  void openRequested(const QString &link);

private:
  bool handOver(int waitMs, const QStringList &links);

  QString m_dir;
  std::unique_ptr<QLockFile> m_lock;
  QLocalServer *m_server = nullptr;
};

} // namespace hv::host
