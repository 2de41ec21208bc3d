#include "core/CBuildNameList.h"

#include <QFile>
#include <ctime>
#include <sys/stat.h>

#include "core/CAttributeNames.h"
#include "core/CBackupItem.h"
#include "core/IBackupHost.h"
#include "engine/CTarListWriter.h"
#include "platform/CPath.h"
#include "platform/CStopRequest.h"

namespace {

// Entries gathered before they are handed on (tar's output is read at each
// hand-over: a few hundred names, while tar's output pipe holds the lines
// of more files than that).
constexpr qsizetype kSinkBytes = 16 * 1024;

const QByteArray kRecursion = QByteArrayLiteral("--recursion");
const QByteArray kNoRecursion = QByteArrayLiteral("--no-recursion");

}  // namespace

CBuildNameList::CBuildNameList(bool incremental, QSet<QString> ownMembers)
    : m_bIncremental(incremental), m_aOwnMembers(std::move(ownMembers)) {}

bool CBuildNameList::isFileLike(const CBackupItem& item) {
    if (!item.hasAttr(CBackupItem::attrDirectory))
        return true;
    return item.hasAttr(CBackupItem::attrPackage) && !IBackupHost::host().resolveBundlesAsDir();
}

// The stored date of an archived item is tar's printed local wall-clock
// time kept as if it were UTC; the file's date on disk is read as local
// wall-clock time. Both are compared to the second. A final symbolic link
// is not followed.
bool CBuildNameList::isUnchangedSinceArchived(const CBackupItem& item) {
    if (!item.m_pModificationDate.isValid())
        return false;
    // The build has just refreshed the item from disk; an item that was
    // not refreshed is read now.
    time_t onDiskSeconds = 0;
    if (item.m_nDiskModSeconds != CBackupItem::kNoDiskTime) {
        onDiskSeconds = time_t(item.m_nDiskModSeconds);
    } else {
        struct stat own {};
        if (::lstat(QFile::encodeName(item.getAbsolutePath()).constData(), &own) != 0)
            return false;
        onDiskSeconds = own.st_mtim.tv_sec;
    }
    const time_t storedSeconds = time_t(item.m_pModificationDate.toSecsSinceEpoch());
    struct tm onDisk {};
    struct tm stored {};
    if (!localtime_r(&onDiskSeconds, &onDisk) || !gmtime_r(&storedSeconds, &stored))
        return false;
    return onDisk.tm_year == stored.tm_year && onDisk.tm_mon == stored.tm_mon && onDisk.tm_mday == stored.tm_mday &&
           onDisk.tm_hour == stored.tm_hour && onDisk.tm_min == stored.tm_min && onDisk.tm_sec == stored.tm_sec;
}

void CBuildNameList::appendName(const QByteArray& line, bool recursive) {
    if (recursive)
        m_aEntries += kRecursion + '\0';
    m_aEntries += line;
    if (recursive)
        m_aEntries += kNoRecursion + '\0';
    ++m_iNames;
}

bool CBuildNameList::itemScanned(const CBackupItem& item, const CFolderListing& listing) {
    if (item.m_sPath.isNull() || !item.isIncluded())
        return false;
    const bool topLevel = !item.m_pParent;
    if (!m_aOwnMembers.isEmpty() && m_aOwnMembers.contains(topLevel ? item.getArchiveRelativePath() : item.m_sPath))
        return false;
    // A top-level item is named even when it is gone: tar then says so.
    // Below it, tar only ever saw what is on disk.
    if (!topLevel && !item.hasAttr(CBackupItem::attrOnDisk))
        return false;
    const bool fileLike = isFileLike(item);
    if (m_bIncremental && fileLike && item.hasAttr(CBackupItem::attrInArchive) && isUnchangedSinceArchived(item))
        return false;
    const bool recursive = (fileLike && item.hasAttr(CBackupItem::attrDirectory)) || listing.unreadable;
    if (topLevel) {
        const QString& path = item.m_sPath;
        const QString parent = CPath::deletingLastComponent(path);
        if (parent.isEmpty() || CPath::withoutTrailingSlash(path) == QLatin1String("/")) {
            appendName(CTarListWriter::nameLine(path, '\0'), recursive);
        } else {
            m_aEntries += CTarListWriter::directoryLine(parent, '\0');
            appendName(CTarListWriter::nameLine(CPath::lastComponent(path), '\0'), recursive);
        }
        ++m_iTopLevelNames;
    } else {
        appendName(CTarListWriter::nameLine(item.m_sPath, '\0'), recursive);
    }
    if (!listing.rawNames.isEmpty()) {
        const QByteArray folder = QFile::encodeName(item.getArchiveRelativePath()) + '/';
        for (const QByteArray& raw : listing.rawNames)
            appendName(CTarListWriter::nameBytesLine(folder + raw, '\0'), true);
        m_nAttributeBits |= CAttributeNames::unknown;
    }
    m_nAttributeBits |= item.m_nDiskAttrNames;
    // What tar finds below a name it walks itself is not known here.
    if (recursive)
        m_nAttributeBits |= CAttributeNames::unknown;
    return true;
}

void CBuildNameList::scanStep() {
    if (CStopRequest::isRaised()) {
        m_bStopped = true;
        m_aEntries.clear();
        return;
    }
    if (m_aEntries.size() >= kSinkBytes)
        flush();
}

void CBuildNameList::flush() {
    if (m_bStopped)
        m_aEntries.clear();
    else if (m_sink)
        m_sink(m_aEntries);
}
