// The disk scan of the item tree: top-level items from chosen paths,
// folders listed into children, and every item's kind, size, date, codes
// and flags refreshed from disk, with the backup's filters applied.
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <clocale>
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include "core/CAttributeNames.h"
#include "core/CBackup.h"
#include "core/CBackupItem.h"
#include "core/CBuildNameList.h"
#include "core/CFinderInfo.h"
#include "core/IBackupHost.h"
#include "platform/CHomeFolder.h"
#include "platform/CPath.h"

namespace {

constexpr quint32 kTypeApplication = 0x4150504C;  // 'APPL'

void markModified(CBackup* backup) {
    if (backup)
        backup->m_bModified = true;
}

bool resolveBundlesAsDir() {
    return IBackupHost::host().resolveBundlesAsDir();
}

// Linux keeps its kernel and run-time file systems below "/": a backup of
// "/" treats them as it treats the hidden system folders ("/dev" is one of
// those already), so the default filters leave them out.
bool isLinuxSystemPath(const QString& path) {
    return path == QLatin1String("/proc") || path == QLatin1String("/sys") || path == QLatin1String("/run");
}

QDateTime dateFromSeconds(time_t seconds) {
    // Whole seconds: the archives and the info files keep no more, so a
    // date read back from either compares equal to the one on disk.
    return QDateTime::fromSecsSinceEpoch(qint64(seconds));
}

bool sameDate(const QDateTime& a, const QDateTime& b) {
    if (a.isValid() != b.isValid())
        return false;
    return !a.isValid() || a == b;
}

bool isAsciiName(const char* name) {
    for (; *name; ++name) {
        if (uchar(*name) >= 0x80)
            return false;
    }
    return true;
}

// The names in a folder (without "." and ".."), in the order the system
// lists them; empty when the folder cannot be listed. With listing, what a
// build needs to know besides (CFolderListing).
QStringList listFolder(const QString& folder, CFolderListing* listing) {
    QStringList names;
    DIR* dir = opendir(QFile::encodeName(folder).constData());
    if (!dir) {
        if (listing)
            listing->unreadable = true;
        return names;
    }
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        names.append(QFile::decodeName(name));
        if (listing && !isAsciiName(name) && QFile::encodeName(names.constLast()) != name)
            listing->rawNames.append(QByteArray(name));
    }
    closedir(dir);
    return names;
}

// Inserts new children for paths in one pass, with the result of inserting
// them one by one in listing order: an item equal to an existing child or
// to an earlier path is refused. A large folder would otherwise cost one
// vector insertion per name.
void insertNewItems(CBackupItemsContainer& container, const QStringList& paths,
                    const CObjPointer<CBackupItem>& parent) {
    if (paths.isEmpty())
        return;
    std::vector<CObjPointer<CBackupItem>> fresh;
    fresh.reserve(size_t(paths.size()));
    for (const QString& path : paths) {
        if (!path.isEmpty())
            fresh.emplace_back(new CBackupItem(path, parent));
    }
    std::stable_sort(fresh.begin(), fresh.end(), &CBackupItem::lessFunc);

    std::vector<CObjPointer<CBackupItem>>& existing = container.m_aItems;
    std::vector<CObjPointer<CBackupItem>> merged;
    merged.reserve(existing.size() + fresh.size());
    size_t i = 0;
    for (CObjPointer<CBackupItem>& item : fresh) {
        while (i < existing.size() && CBackupItem::lessFunc(existing[i], item))
            merged.push_back(std::move(existing[i++]));
        if (i < existing.size() && *existing[i] == *item)
            continue;  // refused: equal to a child the folder already had
        if (!merged.empty() && *merged.back() == *item)
            continue;  // refused: equal to a name listed before it
        merged.push_back(std::move(item));
    }
    while (i < existing.size())
        merged.push_back(std::move(existing[i++]));
    existing.swap(merged);
    // Refused items go with the last pointers to them; each holds only a
    // reference to its parent and no children.
    fresh.clear();
}

// The exclude pattern cut into its pieces, in UTF-8 for fnmatch.
QList<QByteArray> patternPieces(const QString& pattern) {
    QList<QByteArray> pieces;
    qsizetype pos = 0;
    const qsizetype size = pattern.size();
    while (pos < size) {
        while (pos < size && pattern.at(pos).isSpace())
            ++pos;
        const qsizetype start = pos;
        while (pos < size && pattern.at(pos) != QLatin1Char('|'))
            ++pos;
        if (pos > start)
            pieces.append(pattern.mid(start, pos - start).toUtf8());
        if (pos < size)
            ++pos;  // the "|"
    }
    return pieces;
}

// fnmatch works by the character type of the locale: in the C locale it
// sees bytes, so "?" would match half of an "é" and case folding would stop
// at ASCII. Names are UTF-8 whatever the process locale is.
locale_t utf8Locale() {
    static locale_t locale = [] {
        locale_t made = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
        if (!made)
            made = newlocale(LC_CTYPE_MASK, "C.utf8", locale_t(nullptr));
        return made;
    }();
    return locale;
}

}  // namespace

// ---- Backup --------------------------------------------------------------

void CBackup::addItemFromDisk(const QString& path) {
    if (!path.startsWith(QLatin1Char('/')))
        return;  // top-level items store absolute paths
    CObjPointer<CBackupItem> item = insertNewItem(path, CObjPointer<CBackupItem>());
    if (!item)
        return;
    item->refreshFromDisk(this, false, false, false);
    switchOffStandardCaches(*item);
    m_bModified = true;
}

void CBackup::switchOffStandardCaches(CBackupItem& top) {
    // What Linux programs keep only to go faster, and the trash: peers
    // leave them out, and so does a new backup, as items switched off that
    // the browser shows (the user may switch them on again). The caches of
    // the user's home, and the same folders in a chosen folder that is a
    // home of its own (another user's, a copied one). For a backup of "/",
    // the system's folders too.
    static const char* const kCaches[] = {".cache", ".local/share/Trash", ".thumbnails"};
    const QString topPath = CPath::withoutTrailingSlash(top.m_sPath);
    if (topPath.isEmpty())
        return;
    QStringList roots{topPath};
    const QString home = CPath::withoutTrailingSlash(CHomeFolder::path());
    if (!home.isEmpty() && home != topPath && home.startsWith(topPath == QLatin1String("/") ? topPath : topPath + '/'))
        roots.append(home);
    QStringList targets;
    for (const QString& root : roots) {
        for (const char* cache : kCaches)
            targets.append(CPath::join(root, QLatin1String(cache)));
    }
    // A backup of "/": the system's folders (kernel and run-time file
    // systems, programs, temporary files), which hidden files no longer
    // leave out by default.
    if (topPath == QLatin1String("/")) {
        for (const char* const* hidden = CPath::kHiddenSystemPaths; *hidden; ++hidden)
            targets.append(QLatin1String(*hidden));
        for (const char* system : {"/proc", "/sys", "/run"})
            targets.append(QLatin1String(system));
    }
    for (const QString& target : targets) {
        const QFileInfo info(target);
        if (!info.exists() && !info.isSymLink())
            continue;
        // The chain of items from the top-level item down to the folder.
        const QString below = target.mid(topPath == QLatin1String("/") ? 1 : topPath.size() + 1);
        CBackupItem* parent = &top;
        QString stored = top.getName();
        for (const QString& part : below.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            stored = CPath::join(stored, part);
            CObjPointer<CBackupItem> child;
            for (const auto& existing : parent->m_aItems) {
                if (existing->m_sPath == stored)
                    child = existing;
            }
            if (!child) {
                child = parent->insertNewItem(stored, CObjPointer<CBackupItem>(parent));
                if (!child)
                    break;
                child->refreshFromDisk(this, false, false, false);
            }
            parent = child.get();
        }
        if (parent != &top && parent->m_sPath == stored)
            parent->setIncludeByUser(false);
    }
}

void CBackup::refreshFromDisk(CBackup* backup, bool recursive, bool onlyIncluded, bool resetInArchive) {
    CBackupItemsContainer::refreshFromDisk(backup, recursive, onlyIncluded, resetInArchive);
}

void CBackup::refreshTopLevelItemsFromDisk() {
    refreshFromDisk(this, false, true, false);
}

// ---- Container -----------------------------------------------------------

void CBackupItemsContainer::refreshFromDisk(CBackup* backup, bool recursive, bool onlyIncluded, bool resetInArchive) {
    // Refreshing a child never changes this container's own list. A
    // build's scan that was stopped ends here (CBuildNameList::scanStep).
    const CBuildNameList* names = backup ? backup->m_pBuildNames : nullptr;
    for (size_t i = 0; i < m_aItems.size() && !(names && names->isStopped()); ++i) {
        const CObjPointer<CBackupItem> child = m_aItems[i];
        child->refreshFromDisk(backup, recursive, onlyIncluded, resetInArchive);
    }
}

void CBackupItemsContainer::applyFilters(CBackup* backup, bool resetUserChoice, bool recursive) {
    if (!recursive)
        return;
    for (size_t i = 0; i < m_aItems.size(); ++i) {
        const CObjPointer<CBackupItem> child = m_aItems[i];
        child->applyFilters(backup, resetUserChoice, recursive);
    }
}

// ---- Item ----------------------------------------------------------------

bool CBackupItem::isMountsFolder() const {
    if (!m_pParent || m_pParent->m_pParent)
        return false;
    return m_sPath.endsWith(QLatin1String("/Volumes")) || m_sPath.endsWith(QLatin1String("/media")) ||
           m_sPath.endsWith(QLatin1String("/mnt"));
}

void CBackupItem::refreshFromDisk(CBackup* backup, bool recursive, bool onlyIncluded, bool resetInArchive) {
    // The walk keeps its own stack: the tree may be deeper than the call
    // stack allows (trees also come from info files and archive listings).
    // Children are taken in order, each with its whole subtree first.
    // A build's scan also decides, item by item, what tar is given
    // (CBuildNameList): an item is decided once it and its folder's
    // listing are read, before anything below it.
    CBuildNameList* names = backup ? backup->m_pBuildNames : nullptr;
    std::vector<CObjPointer<CBackupItem>> pending{CObjPointer<CBackupItem>(this)};
    while (!pending.empty()) {
        const CObjPointer<CBackupItem> item = std::move(pending.back());
        pending.pop_back();
        CFolderListing listing;
        const bool listed = item->refreshItemFromDisk(backup, recursive, onlyIncluded, resetInArchive) &&
                            item->listFolderFromDisk(backup, names ? &listing : nullptr);
        if (names) {
            const bool enter = names->itemScanned(*item, listing);
            names->scanStep();
            if (names->isStopped())
                break;
            if (!enter)
                continue;
        }
        if (!listed)
            continue;
        for (auto it = item->m_aItems.rbegin(); it != item->m_aItems.rend(); ++it)
            pending.push_back(*it);
    }
}

void CBackupItem::addSubItmesFromDisk(CBackup* backup, bool recursive, bool onlyIncluded, bool resetInArchive) {
    if (!listFolderFromDisk(backup))
        return;
    CBackupItemsContainer::refreshFromDisk(backup, recursive, onlyIncluded, resetInArchive);
}

bool CBackupItem::refreshItemFromDisk(CBackup* backup, bool recursive, bool onlyIncluded, bool resetInArchive) {
    if (m_sPath.isNull())
        return false;
    const quint32 before = m_nAttributes;
    const QString path = getAbsolutePath();
    const QByteArray native = QFile::encodeName(path);

    // One lstat per item; only a link is followed to learn what it points to.
    struct stat own {};
    const bool readOwn = ::lstat(native.constData(), &own) == 0;
    struct stat target = own;
    const bool followed = readOwn && (!S_ISLNK(own.st_mode) || ::stat(native.constData(), &target) == 0);
    // A link whose target is gone is still there as a link.
    const bool exists = followed || readOwn;

    if (exists)
        setAttr(attrDirectory, followed && S_ISDIR(target.st_mode));
    if (hasAttr(attrDirectory))
        setAttr(attrPackage, CPath::isBundle(path));
    setAttr(attrOnDisk, exists);
    if (resetInArchive)
        m_nAttributes &= ~attrInArchive;

    m_nDiskModSeconds = readOwn ? qint64(own.st_mtim.tv_sec) : kNoDiskTime;
    m_nDiskAttrNames = readOwn ? CAttributeNames::read(native) : quint8(CAttributeNames::unknown);
    if (exists && readOwn) {
        // A folder and a link have no size of their own, as tar lists them.
        const quint64 size = S_ISDIR(own.st_mode) || S_ISLNK(own.st_mode) ? quint64(0) : quint64(own.st_size);
        if (size != m_nSize)
            markModified(backup);
        m_nSize = size;
        // An item found in an archive keeps the archive's date.
        if (!m_pModificationDate.isValid() || !hasAttr(attrInArchive)) {
            const QDateTime date = dateFromSeconds(own.st_mtim.tv_sec);
            if (!sameDate(date, m_pModificationDate))
                markModified(backup);
            setModificationDate(date);
        }
        quint32 creator = 0, type = 0;
        if ((m_nDiskAttrNames & (CAttributeNames::hasFinderInfo | CAttributeNames::unknown)) &&
            CFinderInfo::readCodes(path, creator, type)) {
            if (creator != m_nCreator) {
                m_nCreator = creator;
                markModified(backup);
            }
            if (type != m_nType) {
                m_nType = type;
                markModified(backup);
            }
        }
        setAttr(attrSymLink, S_ISLNK(own.st_mode));
    }

    const QString name = getName();
    setAttr(attrInvisible,
            name.startsWith(QLatin1Char('.')) || CPath::isHiddenSystemPath(path) || isLinuxSystemPath(path));
    setAttr(attrFinderData, name.compare(QLatin1String(".DS_Store"), Qt::CaseInsensitive) == 0);
    setAttr(attrApplication, CPath::extension(path).compare(QLatin1String("app"), Qt::CaseInsensitive) == 0 ||
                                 m_nType == kTypeApplication);
    if (backup)
        applyFiltersToItem(backup, false);
    if (isMountsFolder())
        setIncludeByUser(false);
    if (m_nAttributes != before)
        markModified(backup);

    if (hasAttr(attrPackage) && !resolveBundlesAsDir()) {
        collapsePackage(backup);
        return false;
    }
    if (!recursive)
        return false;
    return !onlyIncluded || isIncluded();
}

bool CBackupItem::listFolderFromDisk(CBackup* backup, CFolderListing* listing) {
    if (!hasAttr(attrDirectory) || m_sPath.isNull() || hasAttr(attrSymLink))
        return false;  // links to folders are never entered
    if (hasAttr(attrPackage) && !resolveBundlesAsDir()) {
        collapsePackage(backup);
        return false;
    }
    const size_t count = m_aItems.size();
    const bool topLevel = !m_pParent;
    const QString folder = topLevel ? m_sPath : getAbsolutePath();
    const QString prefix = topLevel ? getName() : m_sPath;

    const QStringList names = listFolder(folder, listing);
    QStringList paths;
    paths.reserve(names.size());
    for (const QString& name : names) {
        QString path = CPath::join(prefix, name);
        // A folder listed again mostly finds the children it has: those
        // names are passed over here instead of being made into items that
        // the merge then refuses.
        if (!m_aItems.empty() && CBackupItem::m_nSortOrder == 1 && hasChildWithPath(path))
            continue;
        paths.append(std::move(path));
    }
    insertNewItems(*this, paths, CObjPointer<CBackupItem>(this));

    if (m_aItems.size() != count)
        markModified(backup);
    return true;
}

bool CBackupItem::hasChildWithPath(const QString& path) const {
    // Children are in ascending order of their stored paths, case folded.
    const auto pos = std::lower_bound(
        m_aItems.begin(), m_aItems.end(), path, [](const CObjPointer<CBackupItem>& child, const QString& key) {
            return !child->m_sPath.isNull() && CPath::compareIgnoringCase(child->m_sPath, key) < 0;
        });
    return pos != m_aItems.end() && !(*pos)->m_sPath.isNull() && CPath::compareIgnoringCase((*pos)->m_sPath, path) == 0;
}

void CBackupItem::collapsePackage(CBackup* backup) {
    if (m_aItems.empty())
        return;
    markModified(backup);
    removeAllItems();
}

void CBackupItem::applyFilters(CBackup* backup, bool resetUserChoice, bool recursive) {
    if (!backup)
        return;
    applyFiltersToItem(backup, resetUserChoice);
    if (!recursive)
        return;
    walkItems([&](CBackupItem& item) {
        item.applyFiltersToItem(backup, resetUserChoice);
        return true;
    });
}

void CBackupItem::applyFiltersToItem(CBackup* backup, bool resetUserChoice) {
    m_nAttributes |= attrIncluded;
    const quint32 filters = backup->m_nFilters;
    const bool excluded = ((filters & CBackup::filterInvisible) && hasAttr(attrInvisible)) ||
                          ((filters & CBackup::filterFinderData) && hasAttr(attrFinderData)) ||
                          ((filters & CBackup::filterApplications) && hasAttr(attrApplication)) ||
                          ((filters & CBackup::filterAliases) && hasAttr(attrSymLink)) ||
                          ((filters & CBackup::filterPattern) && !backup->m_sExcludePattern.isNull() &&
                           matchesExcludePattern(backup->m_sExcludePattern, getName()));
    if (!excluded)
        return;
    m_nAttributes &= ~attrIncluded;
    if (resetUserChoice)
        setIncludeByUser(false);
}

bool CBackupItem::matchesExcludePattern(const QString& pattern, const QString& name) {
    // The pieces of the last pattern are kept: a refresh asks the same
    // question for every item of the tree.
    thread_local QString lastPattern;
    thread_local QList<QByteArray> pieces;
    if (pattern.isEmpty())
        return false;
    if (lastPattern.isNull() || lastPattern != pattern) {
        pieces = patternPieces(pattern);
        lastPattern = pattern;
    }
    if (pieces.isEmpty())
        return false;
    const QByteArray subject = name.toUtf8();
    const locale_t utf8 = utf8Locale();
    const locale_t previous = utf8 ? uselocale(utf8) : locale_t(nullptr);
    bool matched = false;
    for (const QByteArray& piece : pieces) {
        if (fnmatch(piece.constData(), subject.constData(), FNM_PATHNAME | FNM_CASEFOLD) == 0) {
            matched = true;
            break;
        }
    }
    if (utf8)
        uselocale(previous);
    return matched;
}
