#include "host/single_instance.h"

#include "core/private_files.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <memory>

namespace hv::host {
namespace {

// One line per message: "open <link>" for each link, then "raise".
constexpr char RAISE_MESSAGE[] = "raise\n";
constexpr char OPEN_PREFIX[] = "open ";

} // namespace

SingleInstance::SingleInstance(QString profileDirectory, QObject *parent)
    : QObject(parent), m_dir(std::move(profileDirectory)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::serverName(const QString &profileDirectory) {
  const QByteArray id = QCryptographicHash::hash(QDir(profileDirectory).absolutePath().toUtf8(), QCryptographicHash::Sha256);
  return QStringLiteral("halvion-") + QString::fromLatin1(id.toHex().left(24));
}

SingleInstance::Outcome SingleInstance::claim(int waitMs, const QStringList &links) {
  const QString lockPath = QDir(m_dir).filePath(QStringLiteral("instance.lock"));
  m_lock = std::make_unique<QLockFile>(lockPath);
  // A process that died leaves its lock behind; QLockFile sees that its PID is gone.
  m_lock->setStaleLockTime(0);
  if (!m_lock->tryLock(0)) {
    m_lock.reset();
    return handOver(waitMs, links) ? Outcome::HandedOver : Outcome::Failed;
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
      auto handed = std::make_shared<int>(0);
      connect(s, &QLocalSocket::readyRead, this, [this, s, handed] {
        // A line longer than any message we send ends the exchange, as does "raise".
        const qint64 maxLine = qint64(sizeof(OPEN_PREFIX)) + MAX_LINK_LENGTH * 4 + 2;
        while (s->canReadLine()) {
          const QByteArray line = s->readLine(maxLine + 1);
          if (line == RAISE_MESSAGE) {
            emit raiseRequested();
            s->write("ok\n");
            s->disconnectFromServer();
            return;
          }
          if (!line.endsWith('\n') || !line.startsWith(OPEN_PREFIX) || ++*handed > MAX_LINKS) {
            s->disconnectFromServer();
            return;
          }
          const QString link = QString::fromUtf8(line.mid(qsizetype(sizeof(OPEN_PREFIX)) - 1).chopped(1));
          if (link.size() <= MAX_LINK_LENGTH)
            emit openRequested(link);
        }
        if (s->bytesAvailable() > maxLine)
          s->disconnectFromServer();
      });
    }
  });
  return Outcome::Primary;
}

bool SingleInstance::handOver(int waitMs, const QStringList &links) {
  QByteArray message;
  int count = 0;
  for (const QString &link : links) {
    // A link never spans lines; the rest are dropped rather than cut.
    if (link.size() > MAX_LINK_LENGTH || link.contains(QLatin1Char('\n')) || link.contains(QLatin1Char('\r')) ||
        ++count > MAX_LINKS)
      continue;
    message += OPEN_PREFIX + link.toUtf8() + '\n';
  }
  message += RAISE_MESSAGE;
  const QDeadlineTimer deadline(waitMs);
  const QString name = serverName(m_dir);
  // The running process may still be starting: try until it listens.
  while (true) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (socket.waitForConnected(1000)) {
      socket.write(message);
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
