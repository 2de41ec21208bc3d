#include "core/serialize.h"

#include <QFile>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <vector>

#include "core/CBackup.h"
#include "core/CBackupItem.h"

namespace {

constexpr uint8_t kBackupBlock = 1;
constexpr uint8_t kContainerBlock = 2;
constexpr uint8_t kItemBlock = 3;
// Inside the backup's block, after the archive names: the archives' seals.
// An extended block, so that readers that do not know it skip it.
constexpr uint8_t kSealsBlock = 0x81;
// After the seals: the compression method.
constexpr uint8_t kCompressionBlock = 0x8C;
// An item's archive marks, at the end of its block.
constexpr uint8_t kItemMarksBlock = 0x84;

void writeSeals(CUDArch& ar, const CBackup& backup) {
    std::vector<std::pair<QString, const CArchiveSeals*>> sealed;
    for (const QString& name : backup.m_aArchiveNames) {
        if (const CArchiveSeals* seals = backup.archiveSeals(name))
            sealed.emplace_back(name, seals);
    }
    if (sealed.empty())
        return;
    ar.BeginBlock(kSealsBlock);
    ar << uint32_t(sealed.size());
    for (const auto& [name, seals] : sealed) {
        ar << name << qint64(seals->m_nMembers) << uint32_t(seals->m_aFiles.size());
        for (const CArchiveSeal& seal : seals->m_aFiles) {
            ar << seal.m_sFile << quint64(seal.m_nSize);
            ar.WriteBytes(seal.m_aDigest.constData(), CArchiveSeal::kDigestBytes);
        }
    }
    ar.EndBlock();
}

void readSeals(CUDArch& ar, CBackup& backup) {
    if (ar.GetBytesLeft() <= 0 || !ar.BeginBlock(kSealsBlock))
        return;
    const uint32_t count = ar.ReadCount(4 + 8 + 4);
    for (uint32_t i = 0; i < count; ++i) {
        QString name;
        qint64 members = -1;
        ar >> name >> members;
        const uint32_t files = ar.ReadCount(4 + 8 + CArchiveSeal::kDigestBytes);
        CArchiveSeals seals;
        seals.m_nMembers = members >= 0 ? members : -1;
        for (uint32_t f = 0; f < files; ++f) {
            CArchiveSeal seal;
            ar >> seal.m_sFile >> seal.m_nSize;
            seal.m_aDigest.resize(CArchiveSeal::kDigestBytes);
            ar.ReadBytes(seal.m_aDigest.data(), CArchiveSeal::kDigestBytes);
            if (seal.isValid() && !seal.m_sFile.contains(QLatin1Char('/')))
                seals.m_aFiles.append(seal);
        }
        if (!name.isEmpty() && !seals.isEmpty())
            backup.m_aArchiveSeals.insert(name, seals);
    }
    ar.EndBlock();
}

// The compression method (CBCompressionType), after the seals: readers of
// earlier versions skip it and take the compression flag (value 6) alone,
// which is on for gzip and zstd; files without it have gzip or none.
void writeCompression(CUDArch& ar, const CBackup& backup) {
    // The flag alone says gzip or none: the block only for a method it
    // cannot say, so such files stay as they were.
    if (backup.compressionType() != compressionZstd)
        return;
    ar.BeginBlock(kCompressionBlock);
    ar << qint32(backup.compressionType());
    ar.EndBlock();
}

void readCompression(CUDArch& ar, CBackup& backup) {
    if (ar.GetBytesLeft() <= 0 || !ar.BeginBlock(kCompressionBlock))
        return;
    qint32 compression = 0;
    ar >> compression;
    if (CArchiveCompression::isValid(compression))
        backup.setCompressionType(CBCompressionType(compression));
    ar.EndBlock();
}

// The build when the location's drive is connected: an extended block of
// its own, after the seals (files of earlier versions end before it).
constexpr uint8_t kConnectedBuildBlock = 0x83;

void writeConnectedBuild(CUDArch& ar, const CBackup& backup) {
    // Only when set: a backup without it is written as before.
    if (!backup.m_bBuildWhenConnected && backup.m_nConnectedBuildAge == CBackup::kDefaultConnectedBuildAge)
        return;
    ar.BeginBlock(kConnectedBuildBlock);
    ar << backup.m_bBuildWhenConnected << qint32(backup.m_nConnectedBuildAge);
    ar.EndBlock();
}

void readConnectedBuild(CUDArch& ar, CBackup& backup) {
    if (ar.GetBytesLeft() <= 0 || !ar.BeginBlock(kConnectedBuildBlock))
        return;
    qint32 age = 0;
    ar >> backup.m_bBuildWhenConnected >> age;
    if (age > 0)
        backup.m_nConnectedBuildAge = age;
    ar.EndBlock();
}

// An item read only to pass over its record. Its children point back to it,
// so it is emptied when it goes, also when damage ends the read halfway:
// otherwise the item and what was read below it would keep one another.
struct ScratchItem {
    explicit ScratchItem(CBackupItem* scratch) : item(scratch) {}
    ScratchItem(const ScratchItem&) = delete;
    ScratchItem& operator=(const ScratchItem&) = delete;
    ~ScratchItem() { item->removeAllItems(); }
    CObjPointer<CBackupItem> item;
};

// Reading: a block that is not the one expected is damage, not an option.
void beginBlock(CUDArch& ar, uint8_t tag) {
    if (!ar.BeginBlock(tag))
        throw int(UD_ERR_READ);
}

}  // namespace

CBackupFileHeader::CBackupFileHeader(uint32_t magic, uint32_t format, uint32_t dataVersion, const char* description)
    : m_nMagic(magic),
      m_nFormat(format),
      m_nDataVersion(dataVersion),
      m_strDescription(description ? description : "") {}

bool CBackupFileHeader::save(CUDArch& ar) {
    try {
        ar << m_nMagic << m_nFormat << m_nArchVersion << m_nDataVersion;
        ar.WriteStdString(m_strDescription);
        ar.SetDataVersion(int32_t(m_nDataVersion));
        ar.SetArchVersion(int32_t(m_nArchVersion));
        return true;
    } catch (int) {
        return false;
    }
}

bool CBackupFileHeader::load(CUDArch& ar) {
    try {
        ar >> m_nMagic >> m_nFormat >> m_nArchVersion >> m_nDataVersion;
        ar.ReadStdString(m_strDescription);
        ar.SetDataVersion(int32_t(m_nDataVersion));
        ar.SetArchVersion(int32_t(m_nArchVersion));
        return true;
    } catch (int) {
        return false;
    }
}

bool CBackupFileHeader::checkFileFormat(const char* path) {
    CUDArch ar;
    if (!path || !ar.Open(path, CUDArch::modeRead))
        return false;
    CBackupFileHeader header;
    const bool ok = header.load(ar) && header.hasValidMagic();
    ar.Abort();
    return ok;
}

CUDArch& operator<<(CUDArch& ar, const QString& text) {
    const uint32_t count = uint32_t(text.size());
    ar << count;
    if (count)
        ar.Write2ByteArray(reinterpret_cast<const uint16_t*>(text.utf16()), count);
    return ar;
}

CUDArch& operator>>(CUDArch& ar, QString& text) {
    uint32_t count = 0;
    ar >> count;
    if (count == 0) {
        text = QString();
        return ar;
    }
    // Before any buffer is made: the units must lie within the block.
    ar.CheckEndBlockBeforeRead(int64_t(count) * 2);
    // Read straight into the string: an info file holds a path per item.
    QString units(qsizetype(count), Qt::Uninitialized);
    ar.Read2ByteArray(reinterpret_cast<uint16_t*>(units.data()), count);
    text = std::move(units);
    return ar;
}

QString formatInfoFileDate(const QDateTime& date) {
    // Broken down by the C library and written digit by digit: an info file
    // holds a date per item, and QDateTime's local-time formatting (or even
    // snprintf) costs more than the rest of the item's record.
    const time_t seconds = time_t(date.toSecsSinceEpoch());
    struct tm local {};
    if (localtime_r(&seconds, &local) && local.tm_year >= 0 - 1900 && local.tm_year <= 9999 - 1900 &&
        std::labs(local.tm_gmtoff) / 60 / 60 < 100) {
        const long offsetMinutes = std::labs(local.tm_gmtoff) / 60;
        char16_t text[25];
        auto put = [&text](int at, long value, int width) {
            for (int i = width - 1; i >= 0; --i, value /= 10)
                text[at + i] = char16_t(u'0' + value % 10);
        };
        put(0, local.tm_year + 1900, 4);
        text[4] = u'-';
        put(5, local.tm_mon + 1, 2);
        text[7] = u'-';
        put(8, local.tm_mday, 2);
        text[10] = u' ';
        put(11, local.tm_hour, 2);
        text[13] = u':';
        put(14, local.tm_min, 2);
        text[16] = u':';
        put(17, local.tm_sec, 2);
        text[19] = u' ';
        text[20] = local.tm_gmtoff < 0 ? u'-' : u'+';
        put(21, offsetMinutes / 60, 2);
        put(23, offsetMinutes % 60, 2);
        return QString(reinterpret_cast<const QChar*>(text), 25);
    }
    const QDateTime localDate = date.toLocalTime();
    const int offset = localDate.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return localDate.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) +
           (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QDateTime parseInfoFileDate(const QString& text) {
    // "YYYY-MM-DD HH:MM:SS +HHMM", read by hand: an info file holds a date
    // per item.
    static constexpr char kForm[] = "dddd-dd-dd dd:dd:dd sdddd";
    constexpr qsizetype kLength = sizeof kForm - 1;
    if (text.size() != kLength)
        return {};
    int digits[kLength] = {};
    for (qsizetype i = 0; i < kLength; ++i) {
        const char16_t c = text.at(i).unicode();
        switch (kForm[i]) {
        case 'd':
            if (c < u'0' || c > u'9')
                return {};
            digits[i] = c - u'0';
            break;
        case 's':
            if (c != u'+' && c != u'-')
                return {};
            break;
        default:
            if (c != char16_t(kForm[i]))
                return {};
        }
    }
    const auto number = [&](qsizetype at, int count) {
        int value = 0;
        for (int i = 0; i < count; ++i)
            value = value * 10 + digits[at + i];
        return value;
    };
    const QDate day(number(0, 4), number(5, 2), number(8, 2));
    const QTime time(number(11, 2), number(14, 2), number(17, 2));
    const int hours = number(21, 2), mins = number(23, 2);
    if (!day.isValid() || !time.isValid() || hours > 23 || mins > 59)
        return {};
    const int offset = (text.at(20) == QLatin1Char('-') ? -1 : 1) * (hours * 3600 + mins * 60);
    return QDateTime(day, time, Qt::OffsetFromUTC, offset);
}

CUDArch& operator<<(CUDArch& ar, const QDateTime& date) {
    return ar << (date.isValid() ? formatInfoFileDate(date) : QString());
}

CUDArch& operator>>(CUDArch& ar, QDateTime& date) {
    QString text;
    ar >> text;
    date = text.isNull() ? QDateTime() : parseInfoFileDate(text);
    return ar;
}

// ---- The tree.

void CBackupItemsContainer::serialize(CUDArch& ar) {
    if (ar.IsWriting()) {
        ar.BeginBlock(kContainerBlock);
        ar << uint32_t(m_aItems.size());
        for (const auto& child : m_aItems) {
            ar << child->m_sPath;
            child->serialize(ar);
        }
        ar.EndBlock();
        return;
    }

    beginBlock(ar, kContainerBlock);
    uint32_t count = 0;
    ar >> count;
    const CObjPointer<CBackupItem> parent(containerItem());
    for (uint32_t i = 0; i < count; ++i) {
        // Each child takes at least a path count and its own block header,
        // so a count larger than the block can hold is damage: this stops a
        // forged count before any work is done for it.
        ar.CheckEndBlockBeforeRead(4 + CUDArch::kOrdinaryHeaderSize);
        QString path;
        ar >> path;
        CObjPointer<CBackupItem> child = path.isEmpty() ? CObjPointer<CBackupItem>() : insertNewItem(path, parent);
        if (!child) {
            // Read the record anyway, so that the next child starts at the right place.
            ScratchItem scratch(new CBackupItem(path, parent));
            scratch.item->serialize(ar);
            continue;
        }
        child->serialize(ar);
        if (child->getName().startsWith(QLatin1String("._")) && child->hasAttr(CBackupItem::attrInArchive) &&
            !child->hasAttr(CBackupItem::attrOnDisk))
            removeItem(child);
    }
    ar.EndBlock();
}

void CBackupItem::serialize(CUDArch& ar) {
    if (ar.IsWriting()) {
        ar.BeginBlock(kItemBlock);
        ar << m_pModificationDate << quint64(m_nSize) << quint32(m_nAttributes);
        if (ar.GetDataVersion() > 1 && !hasAttr(attrDirectory))
            ar << quint32(m_nCreator) << quint32(m_nType);
        // Added later, at the block's end: earlier readers skip it.
        if (!m_aArchiveMarks.isEmpty()) {
            ar.BeginBlock(kItemMarksBlock);
            m_aArchiveMarks.write(ar);
            ar.EndBlock();
        }
        ar.EndBlock();
        if (hasAttr(attrDirectory))
            CBackupItemsContainer::serialize(ar);
        return;
    }

    beginBlock(ar, kItemBlock);
    QDateTime date;
    quint64 size = 0;
    quint32 attributes = 0;
    ar >> date >> size >> attributes;
    setModificationDate(date);
    m_nSize = size;
    m_nAttributes = attributes;
    if (ar.GetDataVersion() > 1 && !hasAttr(attrDirectory)) {
        quint32 creator = 0, type = 0;
        ar >> creator >> type;
        m_nCreator = creator;
        m_nType = type;
    }
    // Tagged, so that what a newer version adds after it is passed over.
    if (ar.GetBytesLeft() > 0 && ar.BeginBlock(kItemMarksBlock)) {
        archiveMarks().read(ar);
        ar.EndBlock();
    }
    ar.EndBlock();
    if (hasAttr(attrDirectory))
        CBackupItemsContainer::serialize(ar);
}

void CBackup::serializeDefinition(CUDArch& ar) {
    if (ar.IsWriting()) {
        ar.BeginBlock(kBackupBlock);
        ar << m_sName << qint32(m_nDeviceType) << m_sDeviceName << m_sDestPath << qint32(m_nMethod) << m_bCompression
           << quint64(m_nSizeLimit) << quint32(m_nFilters) << m_sExcludePattern << m_bScheduled
           << qint32(m_nIntervalType) << qint16(m_nTimeHH) << qint16(m_nTimeMM) << qint16(m_nWeekDay)
           << qint16(m_nMonthDay) << m_pLastBuiltDate << m_sSelectedArchive;
        ar << uint32_t(m_aArchiveNames.size());
        for (const QString& name : m_aArchiveNames)
            ar << name;
        // Added later, at the block's end: earlier readers skip it.
        QStringList warned;
        for (const QString& name : m_aWarnedArchives) {
            if (std::binary_search(m_aArchiveNames.begin(), m_aArchiveNames.end(), name, &CBackup::strLessFunc))
                warned.append(name);
        }
        ar << uint32_t(warned.size());
        for (const QString& name : warned)
            ar << name;
        ar << m_sArchivesFolder;
        writeVanishedItems(ar);
        writeSeals(ar, *this);
        writeCompression(ar, *this);
        writeMarkedArchives(ar);
        writeConnectedBuild(ar, *this);
        ar.EndBlock();
        return;
    }

    beginBlock(ar, kBackupBlock);
    QString text;
    ar >> text;
    // The name becomes the info file's and the archive folder's name.
    if (isValidName(text))
        setName(text);
    qint32 deviceType = 0;
    ar >> deviceType;
    ar >> text;
    setLocationDevice(text, CBDeviceType(deviceType));
    ar >> text;
    setDestPath(text);
    qint32 method = 0;
    ar >> method;
    if (method != m_nMethod)
        m_bModified = true;
    m_nMethod = CBMethodType(method);
    quint64 sizeLimit = 0;
    quint32 filters = 0;
    ar >> m_bCompression >> sizeLimit >> filters;
    m_nSizeLimit = sizeLimit;
    m_nFilters = filters;
    ar >> text;
    setExcludePattern(text);
    qint32 interval = 0;
    ar >> m_bScheduled >> interval;
    if (interval != m_nIntervalType)
        m_bModified = true;
    m_nIntervalType = CBSchedIntervalType(interval);
    qint16 hh = 0, mm = 0, weekDay = 0, monthDay = 0;
    ar >> hh >> mm >> weekDay >> monthDay;
    m_nTimeHH = hh;
    m_nTimeMM = mm;
    m_nWeekDay = weekDay;
    m_nMonthDay = monthDay;
    QDateTime date;
    ar >> date;
    setLastBuiltDate(date);
    ar >> text;
    setSelectedArchive(text);
    uint32_t count = 0;
    ar >> count;
    removeAllArchNames();
    for (uint32_t i = 0; i < count; ++i) {
        ar.CheckEndBlockBeforeRead(4);
        ar >> text;
        addArchName(text);
    }
    // Files of earlier versions end here.
    if (ar.GetBytesLeft() > 0) {
        const uint32_t warned = ar.ReadCount(4);
        m_aWarnedArchives.clear();
        for (uint32_t i = 0; i < warned; ++i) {
            ar >> text;
            if (!text.isEmpty())
                m_aWarnedArchives.append(text);
        }
        ar >> text;
        m_sArchivesFolder = text;
    }
    if (ar.GetBytesLeft() > 0)
        readVanishedItems(ar);
    readSeals(ar, *this);
    readCompression(ar, *this);
    readMarkedArchives(ar);
    readConnectedBuild(ar, *this);
    ar.EndBlock();
}

void CBackup::serialize(CUDArch& ar) {
    serializeDefinition(ar);
    CBackupItemsContainer::serialize(ar);
}

// ---- Whole files.

bool CBackup::saveToBinaryFile(const QString& path) {
    CUDArch ar;
    if (!ar.Open(QFile::encodeName(path).constData(), CUDArch::modeWrite))
        return false;
    try {
        CBackupFileHeader header;
        if (!header.save(ar)) {
            ar.Abort();
            return false;
        }
        serialize(ar);
        return ar.Close();
    } catch (int) {
        ar.Abort();
        return false;
    } catch (const std::bad_alloc&) {
        ar.Abort();
        return false;
    }
}

bool CBackup::loadFromBinaryFile(const QString& path, bool definitionOnly) {
    CUDArch ar;
    if (!ar.Open(QFile::encodeName(path).constData(), CUDArch::modeRead))
        return false;
    try {
        CBackupFileHeader header;
        if (!header.load(ar) || !header.hasValidMagic()) {
            ar.Abort();
            return false;
        }
        if (definitionOnly)
            serializeDefinition(ar);
        else
            serialize(ar);
        ar.Abort();
        return true;
    } catch (int) {
        ar.Abort();
        return false;
    } catch (const std::bad_alloc&) {
        ar.Abort();
        return false;
    }
}
