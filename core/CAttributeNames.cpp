/*
 * Turns the names of a file's extended attributes into a byte of bits without reading any value:
 * read() fetches the list, first into a small buffer on the stack, and bitsOf() sorts each name
 * into its bit.
 */
#include "core/CAttributeNames.h"

#include <cerrno>
#include <cstring>
#include <sys/xattr.h>

#include "core/CFinderInfo.h"
#include "core/CRsrcFork.h"

namespace {

quint8 bitsOf(const char* names, ssize_t length) {
    quint8 bits = 0;
    for (ssize_t at = 0; at < length;) {
        const char* name = names + at;
        const size_t size = strnlen(name, size_t(length - at));
        if (std::strcmp(name, CFinderInfo::kAttributeName) == 0)
            bits |= CAttributeNames::hasFinderInfo;
        else if (std::strcmp(name, CRsrcFork::kAttributeName) == 0)
            bits |= CAttributeNames::hasRsrcFork;
        else if (std::strncmp(name, "user.", 5) == 0 && std::strncmp(name, "user.com.apple.", 15) != 0)
            bits |= CAttributeNames::hasKeptAttribute;
        else if (std::strncmp(name, "system.posix_acl_", 17) == 0)
            bits |= CAttributeNames::hasAcl;
        // Names follow one another, each ended by a null byte: after "user.a" at 0 the next begins
        // at 7.
        at += ssize_t(size) + 1;
    }
    return bits;
}

}  // namespace

quint8 CAttributeNames::read(const QByteArray& nativePath) {
    char small[512];
    // One byte is held back for the null set below, which keeps strcmp inside the buffer.
    ssize_t length = llistxattr(nativePath.constData(), small, sizeof small - 1);
    if (length >= 0) {
        small[length] = '\0';
        return bitsOf(small, length);
    }
    if (errno == ENOTSUP)
        return 0;  // a file system without extended attributes: none
    // More names than the small buffer holds: ask for the size, then list.
    for (int attempt = 0; attempt < 3 && errno == ERANGE; ++attempt) {
        const ssize_t size = llistxattr(nativePath.constData(), nullptr, 0);
        if (size < 0)
            return unknown;
        QByteArray names(size + 1, '\0');
        // Names added since the size was asked give ERANGE again, hence the further attempts.
        length = llistxattr(nativePath.constData(), names.data(), size_t(size));
        if (length >= 0)
            return bitsOf(names.constData(), length);
    }
    return unknown;
}
