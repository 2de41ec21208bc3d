#include "platform/CSessionLock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <unistd.h>

#include "platform/CHomeFolder.h"

namespace {

// The session's part of the names: the user and a digest of HOME (a HOME
// may be long and hold any character).
QString sessionTag() {
    const QByteArray home = QFile::encodeName(CHomeFolder::path());
    return QStringLiteral("velmora-kastell-%1-%2")
        .arg(::getuid())
        .arg(QString::fromLatin1(QCryptographicHash::hash(home, QCryptographicHash::Sha256).toHex().left(16)));
}

// The user's runtime folder; without one, the temporary folder (the names
// hold the user id, and the files are opened without following links).
QString runtimeFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime;
    return QDir::tempPath();
}

}  // namespace

CSessionLock::CSessionLock(const QString& name) : m_sName(name) {}

CSessionLock::~CSessionLock() {
    release();
}

QString CSessionLock::sessionFilePath(const QString& suffix) {
    return runtimeFolder() + QLatin1Char('/') + sessionTag() + suffix;
}

QString CSessionLock::lockPath(const QString& name) {
    return sessionFilePath((name.isEmpty() ? QString() : QLatin1Char('-') + name) + QStringLiteral(".lock"));
}

bool CSessionLock::claim() {
    if (m_nFd >= 0)
        return true;
    const int fd =
        ::open(QFile::encodeName(lockPath(m_sName)).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        ::close(fd);
        return false;
    }
    m_nFd = fd;
    return true;
}

void CSessionLock::release() {
    if (m_nFd >= 0)
        ::close(m_nFd);
    m_nFd = -1;
}

bool CSessionLock::isHeld(const QString& name) {
    const int fd = ::open(QFile::encodeName(lockPath(name)).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const bool held = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return held;
}
