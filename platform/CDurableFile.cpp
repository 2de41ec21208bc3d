/*
 * Replaces, copies and renames files so that a crash leaves the old content or the new under the
 * name. Writing and copying share one routine and differ only in the callback that fills the
 * temporary file. The order carries the guarantee: fill, sync the file, rename it, then sync the
 * folder that holds the name.
 */
#include "platform/CDurableFile.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool syncDescriptorOf(const QByteArray& native, int flags) {
    const int fd = ::open(native.constData(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    // fsync gives EINVAL for a descriptor that cannot be synced at all, which counts as done;
    // errno is looked at only after a failure.
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return synced;
}

// A write may take only part: of 100 bytes it takes 60, done becomes 60, and the next call offers
// the last 40. A result of 0 is a failure, so the loop cannot spin.
bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += wrote;
    }
    return true;
}

}  // namespace

bool CDurableFile::syncFile(const QString& path) {
    return !path.isEmpty() && syncDescriptorOf(QFile::encodeName(path), O_RDONLY | O_NOFOLLOW);
}

bool CDurableFile::syncFolder(const QString& folder) {
    return !folder.isEmpty() && syncDescriptorOf(QFile::encodeName(folder), O_RDONLY | O_DIRECTORY);
}

bool CDurableFile::syncFolderOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return syncFolder(QStringLiteral("."));
    // "/a/b" gives "/a", but for "/b" left(0) would be empty, which syncFolder refuses, hence the
    // explicit "/".
    return syncFolder(slash == 0 ? QStringLiteral("/") : path.left(slash));
}

namespace {

// The atomic replacement of path: a new file beside it (path followed by
// "~"), filled by fill, synced, renamed over path, the folder synced.
template <class Fill>
bool replaceAtomically(const QString& path, int mode, Fill&& fill) {
    if (path.isEmpty())
        return false;
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temporary = target + '~';
    // Whatever is at the temporary name (a leftover of a killed run, or a
    // link planted there) goes; the new file is made exclusively.
    ::unlink(temporary.constData());
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_t(mode));
    if (fd < 0)
        return false;
    // An existing regular file passes its permission bits on to its replacement; mode, cut by the
    // umask, counts only otherwise.
    struct stat old {};
    if (::stat(target.constData(), &old) == 0 && S_ISREG(old.st_mode))
        ::fchmod(fd, old.st_mode & 07777);
    const bool written = fill(fd) && (::fsync(fd) == 0 || errno == EINVAL);
    // close comes first in the condition so that the descriptor is released on every path; on
    // failure only the temporary file goes and the target keeps its content.
    if (::close(fd) != 0 || !written || ::rename(temporary.constData(), target.constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    CDurableFile::syncFolderOf(path);
    return true;
}

// The whole of the file open at from, appended at to; the kernel copies
// (copy_file_range), plain reads and writes where it cannot.
bool copyAll(int from, int to) {
    for (;;) {
        // Null offsets make the kernel advance both file positions, so the fallback loop below
        // continues where this one stopped instead of starting over.
        const ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, size_t(1) << 30, 0);
        if (copied == 0)
            return true;
        if (copied > 0)
            continue;
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL)
            return false;
        break;
    }
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        if (!writeAll(to, QByteArray::fromRawData(buffer, got)))
            return false;
    }
}

}  // namespace

bool CDurableFile::writeAtomically(const QString& path, const QByteArray& bytes, int mode) {
    return replaceAtomically(path, mode, [&](int fd) { return writeAll(fd, bytes); });
}

bool CDurableFile::copyAtomically(const QString& from, const QString& path, int mode) {
    const int source = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC);
    if (source < 0)
        return false;
    struct stat info {};
    // Anything but a regular file is turned down before replaceAtomically runs, so path stays
    // untouched.
    const bool ok = ::fstat(source, &info) == 0 && S_ISREG(info.st_mode) &&
                    replaceAtomically(path, mode, [&](int fd) { return copyAll(source, fd); });
    ::close(source);
    return ok;
}

bool CDurableFile::renameDurably(const QString& from, const QString& to) {
    // An existing file at to is replaced. The bytes of from are not synced here, only the folder
    // entry; syncFile does the former.
    if (from.isEmpty() || to.isEmpty() ||
        ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return false;
    syncFolderOf(to);
    return true;
}
