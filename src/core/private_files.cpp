/*
 * Limits files and folders to their owner with POSIX calls on natively encoded paths. The creating
 * functions ask for owner-only modes at creation and then narrow what already existed;
 * restrictTree only narrows.
 */
#include "core/private_files.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hv::files {
namespace {

// Links are skipped because chmod would follow them and change the target. Only the owner's bits
// stay: 0644 becomes 0600, 0755 becomes 0700.
void dropGroupAndOther(const QByteArray &native) {
  struct stat st {};
  if (::lstat(native.constData(), &st) != 0 || S_ISLNK(st.st_mode))
    return;
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
    ::chmod(native.constData(), st.st_mode & S_IRWXU);
}

} // namespace

bool preparePrivateDatabase(const QString &path) {
  const QByteArray native = QFile::encodeName(path);
  const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0)
    return false;
  ::fchmod(fd, S_IRUSR | S_IWUSR);
  ::close(fd);
  for (const char *suffix : {"-wal", "-shm", "-journal"})
    dropGroupAndOther(native + suffix);
  return true;
}

bool makePrivateDirectory(const QString &dir) {
  const QByteArray native = QFile::encodeName(QDir::cleanPath(dir));
  // EEXIST counts as success, also when another process makes the folder in between; the final
  // isDir check rejects a plain file of that name.
  if (::mkdir(native.constData(), S_IRWXU) != 0 && errno != EEXIST) {
    if (errno != ENOENT || !QDir().mkpath(QFileInfo(dir).absolutePath()) ||
        (::mkdir(native.constData(), S_IRWXU) != 0 && errno != EEXIST))
      return false;
  }
  dropGroupAndOther(native);
  return QFileInfo(dir).isDir();
}

void restrictTree(const QString &dir) {
  dropGroupAndOther(QFile::encodeName(dir));
  QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext())
    dropGroupAndOther(QFile::encodeName(it.next()));
}

} // namespace hv::files
