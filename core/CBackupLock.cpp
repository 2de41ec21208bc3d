#include "core/CBackupLock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/IBackupHost.h"
#include "platform/CStrings.h"

namespace {

struct Hold {
    int fd = -1;
    int count = 0;
};

// The locks this process holds, by case-folded name.
QHash<QString, Hold>& holds() {
    static QHash<QString, Hold> table;
    return table;
}

QString key(const QString& name) {
    return name.toCaseFolded();
}

// Open file description locks: held per open file, dropped by the kernel
// when the file's last descriptor closes (a process that ends, however it
// ends), and testable without taking them.
bool lockWhole(int fd, short type, int command) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, command, &lock) == 0;
}

bool isLockedElsewhere(int fd) {
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

qint64 readPid(int fd) {
    char buffer[32] = {};
    const ssize_t got = ::pread(fd, buffer, sizeof buffer - 1, 0);
    if (got <= 0)
        return 0;
    return QByteArray(buffer, int(got)).trimmed().toLongLong();
}

// "Read-only file system ("PATH")": the system's error and the path.
QString systemError(int error, const QString& path) {
    return CStrings::format(QStringLiteral("%@ (\"%@\")"), {QString::fromLocal8Bit(std::strerror(error)), path});
}

// Makes the missing folders of path for the owner alone; false with the
// system's error and the folder that could not be made in *why.
bool makeFolders(const QString& path, QString* why) {
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString partial;
    for (const QString& part : parts) {
        partial += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(partial);
        if (::mkdir(native.constData(), 0700) == 0 || errno == EEXIST)
            continue;
        const int error = errno;
        if (why)
            *why = systemError(error, partial);
        return false;
    }
    return true;
}

bool makeLocksFolder(QString* why = nullptr) {
    IBackupHost::host().checkCreateAppSupportPath();
    return makeFolders(CBackupLock::locksPath(), why);
}

// The owner's alone: the names of the backups are the user's business.
bool writePrivateFile(const QString& path, const QByteArray& bytes) {
    QByteArray temporary = QFile::encodeName(path) + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    if (::close(fd) != 0 || !written || ::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    return true;
}

}  // namespace

QString CBackupLock::locksPath() {
    return IBackupHost::host().appSupportPath() + QStringLiteral("/Locks");
}

QString CBackupLock::lockPath(const QString& name) {
    return locksPath() + QLatin1Char('/') + key(name) + QStringLiteral(".lock");
}

bool CBackupLock::acquire(const QString& name, qint64* holder, QString* failure) {
    if (holder)
        *holder = 0;
    if (failure)
        failure->clear();
    Hold& hold = holds()[key(name)];
    if (hold.count > 0) {
        ++hold.count;
        return true;
    }
    QString why;
    if (!makeLocksFolder(&why)) {
        holds().remove(key(name));
        if (failure)
            *failure = CStrings::localizedFormat("The lock of backup \"%@\" cannot be made: %@", {name, why});
        return false;
    }
    const QByteArray path = QFile::encodeName(lockPath(name));
    // Close-on-exec: a tar child must not keep the lock after this process.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        holds().remove(key(name));
        if (failure)
            *failure = CStrings::localizedFormat("The lock of backup \"%@\" cannot be made: %@",
                                                 {name, systemError(error, lockPath(name))});
        return false;
    }
    if (!lockWhole(fd, F_WRLCK, F_OFD_SETLK)) {
        if (holder) {
            // The holder writes its id right after it took the lock.
            for (int i = 0; i < 20 && (*holder = readPid(fd)) == 0; ++i)
                ::usleep(5000);
        }
        ::close(fd);
        holds().remove(key(name));
        return false;
    }
    const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid()) + '\n';
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.constData(), size_t(pid.size()), 0) != pid.size()) {
        // The lock holds all the same; only the id others see is missing.
    }
    hold.fd = fd;
    hold.count = 1;
    return true;
}

void CBackupLock::release(const QString& name) {
    auto it = holds().find(key(name));
    if (it == holds().end())
        return;
    if (--it->count > 0)
        return;
    // The file stays: removing it would let a process that opened it just
    // before lock an unlinked file while a third locks a new one.
    lockWhole(it->fd, F_UNLCK, F_OFD_SETLK);
    ::close(it->fd);
    holds().erase(it);
}

bool CBackupLock::isHeldHere(const QString& name) {
    const auto it = holds().constFind(key(name));
    return it != holds().constEnd() && it->count > 0;
}

qint64 CBackupLock::otherHolder(const QString& name) {
    if (isHeldHere(name))
        return 0;
    const QByteArray path = QFile::encodeName(lockPath(name));
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    qint64 pid = 0;
    if (isLockedElsewhere(fd)) {
        pid = readPid(fd);
        if (pid == 0)
            pid = -1;  // held, by a process that has not written its id yet
    }
    ::close(fd);
    return pid;
}

QString CBackupLock::busyText(const QString& name, qint64 holder) {
    return CStrings::localizedFormat("Backup \"%@\" is busy in another program (process %@)",
                                     {name, holder > 0 ? QString::number(holder) : QStringLiteral("?")});
}

void CBackupLock::noteSaved(const QString& name) {
    if (!makeLocksFolder())
        return;
    writePrivateFile(locksPath() + QLatin1Char('/') + key(name) + QStringLiteral(".saved"),
                     QStringLiteral("%1 (process %2)\n")
                         .arg(QCoreApplication::applicationName())
                         .arg(QCoreApplication::applicationPid())
                         .toUtf8());
}

QString CBackupLock::lastSaver(const QString& name) {
    QFile file(locksPath() + QLatin1Char('/') + key(name) + QStringLiteral(".saved"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readLine(256)).trimmed();
}
