/*
 * Copies a fork between memory and one extended attribute through the l-variants of the xattr
 * calls, which act on a link itself.
 */
#include "core/CRsrcFork.h"

#include <QFile>
#include <cerrno>
#include <sys/xattr.h>

bool CRsrcFork::read(const QString& path, QByteArray& fork) {
    fork.clear();
    if (path.isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(path);
    // The size may change between the two calls: ask again then.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ssize_t size = lgetxattr(native.constData(), kAttributeName, nullptr, 0);
        if (size <= 0)
            return false;
        QByteArray buffer(size, '\0');
        const ssize_t got = lgetxattr(native.constData(), kAttributeName, buffer.data(), size_t(buffer.size()));
        if (got >= 0) {
            // An attribute that shrank leaves zeros at the tail: 100 bytes sized, 60 got, 40 cut.
            buffer.truncate(got);
            fork = buffer;
            return !fork.isEmpty();
        }
        // ERANGE means the attribute outgrew the buffer, so it is sized anew.
        if (errno != ERANGE)
            return false;
    }
    return false;
}

bool CRsrcFork::write(const QString& path, const QByteArray& fork) {
    if (path.isEmpty())
        return false;
    // Flags 0 create the attribute or replace it.
    return lsetxattr(QFile::encodeName(path).constData(), kAttributeName, fork.constData(), size_t(fork.size()), 0) ==
           0;
}
