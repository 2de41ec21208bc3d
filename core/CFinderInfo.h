#pragma once
// Finder creator and type codes of a file, kept on Linux in the extended
// attribute "user.com.apple.FinderInfo": 32 bytes, the type code in bytes
// 0-3 and the creator in bytes 4-7, both big-endian. A file without the
// attribute (or with one too short to hold both codes) has no codes. Final
// symbolic links are never followed: a link has no codes of its own, and
// writing through one would change a file elsewhere.
#include <QString>
#include <QtGlobal>

class CFinderInfo {
public:
    static constexpr const char* kAttributeName = "user.com.apple.FinderInfo";
    static constexpr int kSize = 32;

    // False when the file has no codes (no attribute, unreadable, a link).
    static bool readCodes(const QString& path, quint32& creator, quint32& type);
    // Sets both codes; the other bytes of an existing attribute are kept,
    // a new attribute is zero apart from the codes. False on failure.
    static bool writeCodes(const QString& path, quint32 creator, quint32 type);
};
