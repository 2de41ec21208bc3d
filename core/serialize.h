#pragma once
// The binary backup info file (".bif"): a 20-byte header, then block 1 with
// the backup's definition and block 2 with its top-level items; every folder
// item's block 3 is followed by its own block 2 at the same level.
//
// Strings are a 4-byte count of UTF-16 code units, then the units least
// significant byte first; a count of 0 is none (and an empty text is written
// as none). Dates are strings in the form "%Y-%m-%d %H:%M:%S %z" of local
// time; none is the string none. Every error is a thrown int (see UDArch.h),
// caught where a whole file is saved or loaded.
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <string>

#include "core/UDArch.h"

class CBackupFileHeader {
public:
    static constexpr uint32_t kMagic = 0x54534C20;   // "TSL "
    static constexpr uint32_t kFormat = 0x42494E20;  // "BIN "
    static constexpr uint32_t kDataVersion = 2;

    CBackupFileHeader() = default;
    CBackupFileHeader(uint32_t magic, uint32_t format, uint32_t dataVersion, const char* description);

    // Write or read the five fields and hand the versions to the archive.
    // False when any error was raised.
    bool save(CUDArch& ar);
    bool load(CUDArch& ar);
    bool hasValidMagic() const { return m_nMagic == kMagic && m_nFormat == kFormat; }
    // True when path starts with a readable header with both magic words.
    static bool checkFileFormat(const char* path);

    uint32_t m_nMagic = kMagic;
    uint32_t m_nFormat = kFormat;
    uint32_t m_nArchVersion = 1;
    uint32_t m_nDataVersion = kDataVersion;
    std::string m_strDescription;
};

CUDArch& operator<<(CUDArch& ar, const QString& text);
CUDArch& operator>>(CUDArch& ar, QString& text);
CUDArch& operator<<(CUDArch& ar, const QDateTime& date);
CUDArch& operator>>(CUDArch& ar, QDateTime& date);

// The date text of the binary form, and its parser (invalid for anything else).
QString formatInfoFileDate(const QDateTime& date);
QDateTime parseInfoFileDate(const QString& text);
