#include "host/single_instance.h"

#include "core/private_files.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

namespace hv::host {
namespace {

constexpr char RAISE_MESSAGE[] = "raise\n";

} // namespace

SingleInstance::SingleInstance(QString profileDirectory, QObject *parent)
    : QObject(parent), m_dir(std::move(profileDirectory)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::serverName(const QString &profileDirectory) {
  const QByteArray id = QCryptographicHash::hash(QDir(profileDirectory).absolutePath().toUtf8(), QCryptographicHash::Sha256);
  return QStringLiteral("halvion-") + QString::fromLatin1(id.toHex().left(24));
}

SingleInstance::Outcome SingleInstance::claim(int waitMs) {
  const QString lockPath = QDir(m_dir).filePath(QStringLiteral("instance.lock"));
  m_lock = std::make_unique<QLockFile>(lockPath);
  // A process that died leaves its lock behind; QLockFile sees that its PID is gone.
  m_lock->setStaleLockTime(0);
  if (!m_lock->tryLock(0)) {
    m_lock.reset();
    return handOver(waitMs) ? Outcome::HandedOver : Outcome::Failed;
  }
  files::restrictTree(lockPath);
  const QString name = serverName(m_dir);
  QLocalServer::removeServer(name); // a leftover of a process that died; we hold the lock
  m_server = new QLocalServer(this);
  m_server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!m_server->listen(name))
    return Outcome::Primary; // still the only process; a second start just cannot reach us
  connect(m_server, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket *s = m_server->nextPendingConnection()) {
      connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
      connect(s, &QLocalSocket::readyRead, this, [this, s] {
        if (!s->canReadLine())
          return;
        const QByteArray line = s->readLine(64);
        if (line == RAISE_MESSAGE)
          emit raiseRequested();
        s->write("ok\n");
        s->disconnectFromServer();
      });
    }
  });
  return Outcome::Primary;
}

bool SingleInstance::handOver(int waitMs) {
  const QDeadlineTimer deadline(waitMs);
  const QString name = serverName(m_dir);
  // The running process may still be starting: try until it listens.
  while (true) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (socket.waitForConnected(1000)) {
      socket.write(RAISE_MESSAGE);
      socket.flush();
      const bool answered = socket.waitForReadyRead(int(std::max<qint64>(1000, deadline.remainingTime())));
      return answered && socket.readLine(64).startsWith("ok");
    }
    if (deadline.hasExpired())
      return false;
    QThread::msleep(100);
  }
}

} // namespace hv::host
