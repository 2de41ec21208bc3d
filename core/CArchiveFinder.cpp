/*
 * Answers which archives of a backup hold a file, or names matching a pattern, from the marks kept
 * on the items of its tree. A search first lists unmarked archives into the marks if asked to,
 * then collects the archives that may answer, picks one item by path or walks them all by name,
 * turns marks into hits and sorts these. collectAnsweringArchives() fills the members that
 * addHitsOf() reads, so it must run after the marking and before any hit is made. m_aErrors and
 * m_aListed keep the outcome of the last marking for the caller.
 */
#include "core/CArchiveFinder.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QStringMatcher>
#include <QTimeZone>
#include <algorithm>
#include <sys/stat.h>

#include "core/CArchiveMarks.h"
#include "core/CBackup.h"
#include "core/CBackupItem.h"

namespace {

// A member name cut into the components the tree is searched by: an
// absolute name begins with "/"; empty components are dropped.
QStringList memberComponents(const QString& member) {
    // "/home//a" gives "/", "home", "a"; "Tree/sub/" gives "Tree", "sub"; an empty name gives an
    // empty list.
    QStringList components;
    if (member.startsWith(QLatin1Char('/')))
        components.append(QStringLiteral("/"));
    components += member.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return components;
}

// The remainder of a key by this number keeps its low 14 decimal digits, which is what archives
// are sorted by. Two keys that differ only above those digits tie.
constexpr qint64 kStampRange = 100000000000000LL;

// tar's wall-clock time (kept as UTC fields) as the local time it was.
QDateTime wallClock(qint64 storedSeconds) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    const QDateTime stored = QDateTime::fromSecsSinceEpoch(storedSeconds, QTimeZone::UTC);
#else
    const QDateTime stored = QDateTime::fromSecsSinceEpoch(storedSeconds, Qt::UTC);
#endif
    // Date and time are taken over unconverted into local time: a stored 12:00 stays 12:00 in
    // whatever zone the machine runs.
    return QDateTime(stored.date(), stored.time());
}

// What the disk holds at a path now, read once for all its versions.
struct DiskState {
    // The other fields mean something only when this is true.
    bool exists = false;
    bool directory = false;
    quint64 size = 0;
    struct tm modified {};
};

DiskState readDisk(const QString& path) {
    DiskState state;
    struct stat own {};
    // lstat() describes a symbolic link itself, not its target. Any failure, not just a missing
    // file, leaves exists false.
    if (::lstat(QFile::encodeName(path).constData(), &own) != 0)
        return state;
    const time_t seconds = own.st_mtim.tv_sec;
    state.exists = localtime_r(&seconds, &state.modified) != nullptr;
    state.directory = S_ISDIR(own.st_mode);
    state.size = quint64(own.st_size);
    return state;
}

// Whether the disk holds the version of that size and stored date: the
// disk's local wall-clock time against the stored UTC fields, to the second
// (how an incremental build tells an unchanged file).
bool sameAsOnDisk(const DiskState& disk, const CArchiveMark& mark) {
    if (!disk.exists || disk.directory != mark.m_bDirectory)
        return false;
    // For folders, being there as a folder is enough; size and time are not compared.
    if (mark.m_bDirectory)
        return true;
    const time_t stored = time_t(mark.m_nModSeconds);
    struct tm kept {};
    // gmtime_r() unpacks the stored fields without a zone shift, while the disk time was unpacked
    // with localtime_r(). A file changed at 10:00 UTC on a machine at UTC+2 has 12:00 on disk and
    // equals a stored 12:00.
    if (disk.size != mark.m_nSize || !gmtime_r(&stored, &kept))
        return false;
    const struct tm& onDisk = disk.modified;
    return onDisk.tm_year == kept.tm_year && onDisk.tm_mon == kept.tm_mon && onDisk.tm_mday == kept.tm_mday &&
           onDisk.tm_hour == kept.tm_hour && onDisk.tm_min == kept.tm_min && onDisk.tm_sec == kept.tm_sec;
}

}  // namespace

QStringList CArchiveFinder::archivesNewestFirst() const {
    QStringList names;
    for (const QString& name : m_pBackup->m_aArchiveNames)
        names.append(name);
    // The stable sort leaves archives with equal stamps in their recorded order.
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return CArchiveMarks::archiveKey(a) % kStampRange > CArchiveMarks::archiveKey(b) % kStampRange;
    });
    return names;
}

QStringList CArchiveFinder::unmarkedArchives() const {
    QStringList names;
    for (const QString& name : archivesNewestFirst()) {
        // Archives whose key is 0 are left out, because collectAnsweringArchives() drops them too
        // and reading them would yield no hit.
        if (!m_pBackup->isArchiveMarked(name) && CArchiveMarks::archiveKey(name) != 0)
            names.append(name);
    }
    return names;
}

// A failed archive does not stop the others: its message goes to m_aErrors and the loop continues.
// A false result can therefore come with newly listed archives, whose names are in m_aListed.
bool CArchiveFinder::markAllArchives() {
    m_aErrors.clear();
    m_aListed.clear();
    for (const QString& name : unmarkedArchives()) {
        QString error;
        if (m_pBackup->listArchiveIntoMarks(name, error))
            m_aListed.append(name);
        else
            m_aErrors.append(error);
    }
    return m_aErrors.isEmpty();
}

// Turns a disk path into a member name by replacing the path of the first top-level item that
// contains it with that item's name. With a top item at "/home/u/Tree" named "Tree",
// "/home/u/Tree/sub/a.txt" becomes "Tree/sub/a.txt". A relative name passes through, and an
// absolute path outside all items gives an empty string.
QString CArchiveFinder::memberNameOf(const QString& path) const {
    QString wanted = path;
    // The size test keeps "/" itself from being cut to nothing.
    while (wanted.size() > 1 && wanted.endsWith(QLatin1Char('/')))
        wanted.chop(1);
    if (wanted.isEmpty())
        return {};
    if (!wanted.startsWith(QLatin1Char('/')))
        return wanted;
    for (const auto& top : m_pBackup->m_aItems) {
        const QString& topPath = top->m_sPath;
        if (topPath.isEmpty())
            continue;
        // Below a root item, members keep their absolute names. The prefix test further down could
        // not match here, as the slash is already part of topPath.
        if (topPath == QLatin1String("/"))
            return wanted;
        if (wanted == topPath)
            return top->getName();
        // Equal paths have returned above, so a match here is longer than topPath and at() stays
        // in range. The slash test keeps "/home/u/Tree2" out of "/home/u/Tree".
        if (wanted.startsWith(topPath) && wanted.at(topPath.size()) == QLatin1Char('/'))
            return top->getName() + wanted.mid(topPath.size());
    }
    return {};
}

CObjPointer<CBackupItem> CArchiveFinder::itemOf(const QString& path) const {
    const QString member = memberNameOf(path);
    if (member.isEmpty())
        return {};
    const QStringList components = memberComponents(member);
    bool found = false;
    int depth = 1;
    CObjPointer<CBackupItem> item = m_pBackup->tarFindBackupItem(components, found, depth);
    // The search must have reached the last component; a match of only the leading folders counts
    // as nothing found.
    if (!item || !found || depth != int(components.size()))
        return {};
    return item;
}

void CArchiveFinder::collectAnsweringArchives() {
    m_aAnswering.clear();
    m_aAnsweringOrder.clear();
    for (const QString& name : m_pBackup->m_aMarkedArchives) {
        // An archive answers only if it is both marked and still recorded. The binary search
        // relies on m_aArchiveNames being sorted by strLessFunc.
        const qint64 key = CArchiveMarks::archiveKey(name);
        if (key != 0 && std::binary_search(m_pBackup->m_aArchiveNames.begin(), m_pBackup->m_aArchiveNames.end(), name,
                                           &CBackup::strLessFunc)) {
            // Tested before the insert, so a key shared by two names enters the order once, while
            // the later name is the one kept for it.
            if (!m_aAnswering.contains(key))
                m_aAnsweringOrder.push_back(key);
            m_aAnswering.insert(key, name);
        }
    }
    // addHitsOf() searches this list with the same comparison; sorting it otherwise would break
    // lower_bound().
    std::sort(m_aAnsweringOrder.begin(), m_aAnsweringOrder.end(), &CArchiveMarks::buildsBefore);
}

void CArchiveFinder::addHitsOf(CBackupItem& item, std::vector<CArchiveHit>& hits) const {
    if (item.m_aArchiveMarks.isEmpty())
        return;
    QString path;
    DiskState disk;
    auto addHit = [&](const CArchiveMark& mark, const QString& archive) {
        // The null path marks the disk as not yet read. The lookup thus happens at the first hit,
        // once per item, and not at all for items without hits.
        if (path.isNull()) {
            path = item.getAbsolutePath();
            disk = readDisk(path);
        }
        CArchiveHit hit;
        hit.m_sArchive = archive;
        hit.m_sMember = item.getArchiveRelativePath();
        hit.m_sPath = path;
        hit.m_nSize = mark.m_bDirectory ? 0 : mark.m_nSize;
        hit.m_pModificationDate = wallClock(mark.m_nModSeconds);
        hit.m_bDirectory = mark.m_bDirectory;
        hit.m_bDiffersFromDisk = !sameAsOnDisk(disk, mark);
        hits.push_back(std::move(hit));
    };
    for (const CArchiveMark& mark : item.m_aArchiveMarks.marks()) {
        // Only the recorded archives the marks cover answer; a run stands
        // for each of them built from its first to its last archive.
        if (!mark.isRun()) {
            const auto archive = m_aAnswering.constFind(mark.m_nArchive);
            if (archive != m_aAnswering.constEnd())
                addHit(mark, *archive);
            continue;
        }
        // Both ends of a run are included. If the keys 10, 20, 30 and 40 answer, in that order, a
        // run from 15 to 30 gives hits for 20 and 30.
        auto key = std::lower_bound(m_aAnsweringOrder.begin(), m_aAnsweringOrder.end(), mark.m_nArchive,
                                    &CArchiveMarks::buildsBefore);
        for (; key != m_aAnsweringOrder.end() && !CArchiveMarks::buildsBefore(mark.m_nLastArchive, *key); ++key)
            addHit(mark, m_aAnswering.value(*key));
    }
}

namespace {

// Newest stamp first; hits with equal stamps are ordered by member name, ignoring letter case.
void sortNewestFirst(std::vector<CArchiveHit>& hits) {
    std::stable_sort(hits.begin(), hits.end(), [](const CArchiveHit& a, const CArchiveHit& b) {
        const qint64 stampA = CArchiveMarks::archiveKey(a.m_sArchive) % kStampRange;
        const qint64 stampB = CArchiveMarks::archiveKey(b.m_sArchive) % kStampRange;
        if (stampA != stampB)
            return stampA > stampB;
        return a.m_sMember.compare(b.m_sMember, Qt::CaseInsensitive) < 0;
    });
}

}  // namespace

// An archive that cannot be listed does not end the search; the hits come from the marks there
// are. An unknown path gives an empty list.
std::vector<CArchiveHit> CArchiveFinder::versionsOf(const QString& path, bool markFirst) {
    if (markFirst)
        markAllArchives();
    std::vector<CArchiveHit> hits;
    collectAnsweringArchives();
    if (CObjPointer<CBackupItem> item = itemOf(path))
        addHitsOf(*item, hits);
    sortNewestFirst(hits);
    return hits;
}

// With a wildcard the whole name has to match, so "*.odt" takes "Letter.ODT" but not "a.odt.bak".
// Without one, "odt" is found anywhere in the name.
bool CArchiveFinder::nameMatches(const QString& pattern, QStringView name) {
    if (pattern.contains(QLatin1Char('*')) || pattern.contains(QLatin1Char('?'))) {
        const QRegularExpression expression(QRegularExpression::wildcardToRegularExpression(pattern),
                                            QRegularExpression::CaseInsensitiveOption);
        return expression.match(name).hasMatch();
    }
    return QStringMatcher(pattern, Qt::CaseInsensitive).indexIn(name) >= 0;
}

std::vector<CArchiveHit> CArchiveFinder::find(const QString& pattern, bool markFirst) {
    std::vector<CArchiveHit> hits;
    const QString text = pattern.trimmed();
    // A blank pattern returns before any archive is read; as plain text it would match every name.
    if (text.isEmpty())
        return hits;
    if (markFirst)
        markAllArchives();
    collectAnsweringArchives();
    // The same rule as in nameMatches(), with the expression and matcher built once for the whole
    // walk instead of per item. A change to one has to be made in the other.
    const bool wildcard = text.contains(QLatin1Char('*')) || text.contains(QLatin1Char('?'));
    const QRegularExpression expression(wildcard ? QRegularExpression::wildcardToRegularExpression(text) : QString(),
                                        QRegularExpression::CaseInsensitiveOption);
    const QStringMatcher matcher(text, Qt::CaseInsensitive);
    m_pBackup->walkItems([&](CBackupItem& item) {
        if (!item.m_aArchiveMarks.isEmpty()) {
            const QStringView name = item.nameView();
            if (wildcard ? expression.match(name).hasMatch() : matcher.indexIn(name) >= 0)
                addHitsOf(item, hits);
        }
        return true;
    });
    sortNewestFirst(hits);
    return hits;
}
