/*
 * Reads and rewrites the two codes at the front of one extended attribute. Both directions fetch
 * the whole attribute first, so writing changes eight bytes in a copy and stores that copy back at
 * its full length.
 */
#include "core/CFinderInfo.h"

#include <QByteArray>
#include <QFile>
#include <sys/xattr.h>

#include <cerrno>

namespace {

quint32 readBigEndian(const char* bytes) {
    // Plain char may be signed; without this cast a byte such as 0xFF would widen to 0xFFFFFFFF
    // and spoil the other bytes.
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
}

void writeBigEndian(char* bytes, quint32 value) {
    bytes[0] = char(value >> 24);
    bytes[1] = char(value >> 16);
    bytes[2] = char(value >> 8);
    bytes[3] = char(value);
}

// The whole attribute; false when the file has none (or is a link, which
// cannot carry user attributes on Linux).
bool readAttribute(const QByteArray& path, QByteArray& value) {
    QByteArray buffer(CFinderInfo::kSize, '\0');
    // The attribute can grow between the size query and the next read, so the read is tried at
    // most three times.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ssize_t got =
            lgetxattr(path.constData(), CFinderInfo::kAttributeName, buffer.data(), size_t(buffer.size()));
        if (got >= 0) {
            buffer.truncate(got);
            value = buffer;
            return true;
        }
        if (errno != ERANGE)
            return false;
        // Longer than the documented 32 bytes: take all of it, so that a
        // rewrite keeps what follows the codes.
        const ssize_t size = lgetxattr(path.constData(), CFinderInfo::kAttributeName, nullptr, 0);
        if (size < 0)
            return false;
        buffer.resize(size);
    }
    return false;
}

}  // namespace

bool CFinderInfo::readCodes(const QString& path, quint32& creator, quint32& type) {
    if (path.isEmpty())
        return false;
    QByteArray info;
    // Two four-byte codes need at least 8 bytes.
    if (!readAttribute(QFile::encodeName(path), info) || info.size() < 8)
        return false;
    type = readBigEndian(info.constData());
    creator = readBigEndian(info.constData() + 4);
    return true;
}

bool CFinderInfo::writeCodes(const QString& path, quint32 creator, quint32 type) {
    if (path.isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(path);
    QByteArray info;
    readAttribute(native, info);
    // A failed read leaves info empty, giving 32 zero bytes; 10 bytes gain 22 zeros, and 40 bytes
    // stay 40.
    if (info.size() < kSize)
        info.append(QByteArray(kSize - info.size(), '\0'));
    writeBigEndian(info.data(), type);
    writeBigEndian(info.data() + 4, creator);
    // Flags of 0 let the call create the attribute or replace it.
    return lsetxattr(native.constData(), kAttributeName, info.constData(), size_t(info.size()), 0) == 0;
}
