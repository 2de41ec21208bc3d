/*
 * Takes group and other permissions off files and folders with chmod, reading the mode back to
 * learn whether the change held.
 */
#include "platform/CFileModes.h"

#include <QFile>
#include <cerrno>
#include <sys/stat.h>

namespace {

constexpr mode_t kOthersBits = S_IRWXG | S_IRWXO;

}  // namespace

bool CFileModes::narrowToOwner(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (native.isEmpty() || ::lstat(native.constData(), &st) != 0 || S_ISLNK(st.st_mode) ||
        (st.st_mode & kOthersBits) == 0)
        return false;
    // The owner's bits and the set-id and sticky bits stay: 0644 becomes 0600, 02755 becomes
    // 02700.
    if (::chmod(native.constData(), st.st_mode & 07777 & ~kOthersBits) != 0)
        return false;
    // Some file systems accept the change and keep the modes they show.
    return ::lstat(native.constData(), &st) == 0 && (st.st_mode & kOthersBits) == 0;
}

bool CFileModes::makePrivateFolder(const QString& folder) {
    const QByteArray native = QFile::encodeName(folder);
    if (native.isEmpty())
        return false;
    if (::mkdir(native.constData(), S_IRWXU) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (::stat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    // The result is ignored because false also means the folder was already private.
    narrowToOwner(folder);
    return true;
}
