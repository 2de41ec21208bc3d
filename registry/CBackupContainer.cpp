/*
 * Keeps the open backups in a vector sorted by CBackup::lessFunc and applies edits to the selected
 * ones. Insertion, removal and renaming find their place through lowerBound, a binary search, so
 * the order must agree with the current names whenever it runs. Removals go through eraseEntry,
 * which also empties the backup of its items; a rename takes the entry out and puts it back
 * without that. Most setters run through forEachSelected and mark a backup modified only when its
 * value really changes.
 */
#include "registry/CBackupContainer.h"

#include <QDir>
#include <QSet>
#include <algorithm>

#include "platform/IMainWndStatus.h"
#include "registry/CRegistryHost.h"

CBackupContainer CBackupContainer::m_globalBackupContainer;

CBackupContainer::CBackupContainer() {
    // The model and the tar command lines reach the registry through its host.
    CRegistryHost::install();
}

CBackupContainer::~CBackupContainer() {
    removeAllBackups();
}

// Finds the first entry not ordered before backup. That may be end() or a backup of another name,
// so callers looking for a match compare the entry as well; callers that insert use the position
// as it is.
std::vector<CObjPointer<CBackup>>::iterator CBackupContainer::lowerBound(const CObjPointer<CBackup>& backup) {
    return std::lower_bound(m_aBackups.begin(), m_aBackups.end(), backup, &CBackup::lessFunc);
}

// The entry must not be end(). Iterators to it and to later entries are invalid afterwards.
void CBackupContainer::eraseEntry(std::vector<CObjPointer<CBackup>>::iterator entry) {
    // Held until the list is whole again: a backup destroyed in the middle
    // of the erase would stop its tasks while entries are being moved.
    const CObjPointer<CBackup> keep = *entry;
    keep->removeAllItems();
    m_aBackups.erase(entry);
}

namespace {

// The backup names the info files of the backups folder give, case-folded.
QSet<QString> infoFileNames() {
    QSet<QString> names;
    // QDir::System also lists broken symbolic links, so a name held by one counts as taken too.
    const QStringList entries =
        QDir(CBackupContainer::getBackupsPath()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QString& entry : entries) {
        const QString name = CBackupContainer::getBackupNameFromPath(entry);
        if (!name.isEmpty())
            names.insert(name.toCaseFolded());
    }
    return names;
}

}  // namespace

CObjPointer<CBackup> CBackupContainer::addNewBackup(const QString& name) {
    return insertNewBackup(name, true);
}

// Tries the name itself, then the name with 1, 2 and so on. With "Home" and "Home1" taken, the
// loop tries "Home1", then "Home2", and inserts that. Null for an invalid name or when no number
// is free.
CObjPointer<CBackup> CBackupContainer::insertNewBackup(const QString& name, bool avoidInfoFiles) {
    if (!CBackup::isValidName(name))
        return {};
    // An info file keeps its name even when it cannot be read: a new
    // backup of that name would write over it.
    const QSet<QString> files = avoidInfoFiles ? infoFileNames() : QSet<QString>();
    CObjPointer<CBackup> backup(new CBackup(name));
    auto pos = lowerBound(backup);
    // Captures pos and backup by reference, so each call judges the name and position of that
    // moment.
    auto taken = [&] {
        return (pos != m_aBackups.end() && **pos == *backup) || files.contains(backup->m_sName.toCaseFolded());
    };
    quint16 counter = 1;
    // The counter has 16 bits: after trying 65535 it wraps to 0, which ends the loop. The test
    // after the loop then tells whether that last name was free.
    while (taken() && counter != 0) {
        // Built from the name asked for, not from the last attempt, so the numbers do not pile up.
        backup->m_sName = QStringLiteral("%1%2").arg(name).arg(counter);
        // The changed name may sort elsewhere; with the old position, taken() could miss a
        // duplicate and the insertion below could break the order.
        pos = lowerBound(backup);
        ++counter;
    }
    if (taken())
        return {};  // every numbered name is taken
    m_aBackups.insert(pos, backup);
    return backup;
}

bool CBackupContainer::isNameTaken(const QString& name) const {
    // The backups folder is read only when the registry lacks the name.
    return findBackup(name) || infoFileNames().contains(name.toCaseFolded());
}

void CBackupContainer::removeBackup(const CObjPointer<CBackup>& backup) {
    if (!backup)
        return;
    auto pos = lowerBound(backup);
    if (pos != m_aBackups.end() && **pos == *backup)
        eraseEntry(pos);
}

void CBackupContainer::removeBackupAt(qsizetype index) {
    if (index < 0 || index >= qsizetype(m_aBackups.size()))
        return;
    eraseEntry(m_aBackups.begin() + index);
}

void CBackupContainer::removeAllBackups() {
    // Taking the last entry each time means no other entry has to be moved.
    while (!m_aBackups.empty())
        eraseEntry(m_aBackups.end() - 1);
}

// A linear scan, which does not depend on the list being sorted. An entry with a null name never
// matches, even when the name asked for is empty.
CObjPointer<CBackup> CBackupContainer::findBackup(const QString& name) const {
    for (const auto& backup : m_aBackups) {
        if (!backup->m_sName.isNull() && backup->m_sName.compare(name, Qt::CaseInsensitive) == 0)
            return backup;
    }
    return {};
}

bool CBackupContainer::renameBackup(const CObjPointer<CBackup>& backup, const QString& newName, QString* whyNot) {
    if (!backup || !CBackup::isValidName(newName) || isNameTaken(newName))
        return false;
    // The argument may refer to the very pointer stored in the list, which the erase below
    // destroys; this copy keeps the backup alive until it is inserted again.
    CObjPointer<CBackup> keep = backup;
    // The backup's folder is its location joined with its name: the
    // archives go with the name, or the name stays.
    QStringList movedInfoFiles;
    QString reason;
    // The folder goes first: when it cannot move, the function returns before the name or the list
    // has changed.
    if (!keep->moveFolderForName(newName, movedInfoFiles, reason)) {
        if (whyNot)
            *whyNot = reason;
        if (m_pMainWnd)
            m_pMainWnd->showInfoStatus(reason, true);
        return false;
    }
    // The search must run before setName, while the backup still has the name it was sorted by.
    auto pos = lowerBound(keep);
    // Erased directly and not through eraseEntry, which would remove the backup's items.
    if (pos != m_aBackups.end() && **pos == *keep)
        m_aBackups.erase(pos);
    keep->setName(newName);
    // Searched again, now by the new name. A backup that was not in the list is added here.
    m_aBackups.insert(lowerBound(keep), keep);
    // The info file beside the archives says the new name too.
    for (const QString& path : movedInfoFiles)
        keep->saveTo(path);
    keep->writeChecksumFile();
    return true;
}

void CBackupContainer::sortBackups() {
    // Puts the order back that lowerBound relies on; entries that compare equal keep their
    // sequence.
    std::stable_sort(m_aBackups.begin(), m_aBackups.end(), &CBackup::lessFunc);
}

// Compares objects, not names. A null backup clears the whole selection.
void CBackupContainer::makeSingleSelection(const CObjPointer<CBackup>& backup) {
    for (const auto& entry : m_aBackups)
        entry->m_bSelected = entry.get() == backup.get();
}

CObjPointer<CBackup> CBackupContainer::findFirstSelected() const {
    for (const auto& entry : m_aBackups) {
        if (entry->m_bSelected)
            return entry;
    }
    return {};
}

template <class Fn>
void CBackupContainer::forEachSelected(Fn fn) {
    // A copy: an operation may change the registry while it runs.
    const std::vector<CObjPointer<CBackup>> entries = m_aBackups;
    for (const auto& entry : entries) {
        // Tested when the entry's turn comes: a backup deselected by an earlier call is skipped,
        // and one added meanwhile is not visited.
        if (entry->m_bSelected)
            fn(*entry);
    }
}

void CBackupContainer::closeSelectedBackups() {
    // The index advances only past entries that stay. With A and B selected out of A, B, C, A goes
    // at 0, B moves to 0 and goes too, then C is passed over and the loop ends.
    for (size_t k = 0; k < m_aBackups.size();) {
        if (m_aBackups[k]->m_bSelected) {
            CObjPointer<CBackup> backup = m_aBackups[k];
            backup->close();
            // Uses the index from before close(), which therefore must not shift the list.
            eraseEntry(m_aBackups.begin() + qsizetype(k));
        } else {
            ++k;
        }
    }
}

void CBackupContainer::revertSelectedBackups() {
    forEachSelected([](CBackup& backup) { backup.reload(); });
}

void CBackupContainer::saveSelectedBackups() {
    forEachSelected([](CBackup& backup) { backup.save(); });
}

bool CBackupContainer::saveAllBackups() {
    bool saved = true;
    const std::vector<CObjPointer<CBackup>> entries = m_aBackups;
    for (const auto& entry : entries) {
        // A failed save does not stop the loop; the remaining modified backups are still saved.
        if (entry->m_bModified && !entry->save())
            saved = false;
    }
    return saved;
}

bool CBackupContainer::isAnySelectedBackupsModified() const {
    return std::any_of(m_aBackups.begin(), m_aBackups.end(),
                       [](const auto& b) { return b->m_bSelected && b->m_bModified; });
}

bool CBackupContainer::isAnyBackupsModified() const {
    return std::any_of(m_aBackups.begin(), m_aBackups.end(), [](const auto& b) { return b->m_bModified; });
}

void CBackupContainer::setLocationDevice4Selected(const QString& deviceName, CBDeviceType type) {
    forEachSelected([&](CBackup& b) { b.setLocationDevice(deviceName, type); });
}

void CBackupContainer::setDestPath4Selected(const QString& path) {
    forEachSelected([&](CBackup& b) { b.setDestPath(path); });
}

// Without refresh only the method changes, and the selected archive stays. With it, the backup is
// refreshed even when the method was already the same.
void CBackupContainer::setBackupMethod4Selected(CBMethodType method, bool refresh) {
    forEachSelected([&](CBackup& b) {
        if (b.m_nMethod != method)
            b.m_bModified = true;
        b.m_nMethod = method;
        if (!refresh)
            return;
        // Indexed by the method's value, so the letters must keep the order of CBMethodType.
        static const char kMethodLetters[] = {'f', 'i', 'v'};
        if (!b.m_sSelectedArchive.isNull()) {
            const bool known = method >= methodFull && method <= methodVersions;
            // Drops a selected archive of another method: when the new method's letter is 'i', a
            // name starting with 'f' is cleared. Testing known first keeps the index within the
            // three letters.
            if (!known || !b.m_sSelectedArchive.startsWith(QLatin1Char(kMethodLetters[method])))
                b.setSelectedArchive(QString());
        }
        b.refreshFromSelectedArchive();
    });
}

// T is deduced from both arguments, so the value must have exactly the field's type.
template <class T>
void CBackupContainer::setPlainValue4Selected(T CBackup::*field, T value) {
    forEachSelected([&](CBackup& b) {
        if (b.*field != value) {
            b.m_bModified = true;
            b.*field = value;
        }
    });
}

void CBackupContainer::setFilterBit4Selected(quint32 bit, bool on) {
    forEachSelected([&](CBackup& b) {
        // Changes this bit alone: filters 0101 with bit 0010 on give 0111, and with bit 0100 off
        // give 0001.
        const quint32 next = on ? (b.m_nFilters | bit) : (b.m_nFilters & ~bit);
        if (next != b.m_nFilters) {
            b.m_bModified = true;
            b.m_nFilters = next;
        }
    });
}

void CBackupContainer::setCompressed4Selected(bool on) {
    setPlainValue4Selected(&CBackup::m_bCompression, on);
}
void CBackupContainer::setCompression4Selected(CBCompressionType compression) {
    forEachSelected([&](CBackup& b) {
        // The answer of setCompressionType decides whether the backup counts as modified.
        if (b.setCompressionType(compression))
            b.m_bModified = true;
    });
}
void CBackupContainer::setSizeLimit4Selected(quint64 limit) {
    setPlainValue4Selected(&CBackup::m_nSizeLimit, limit);
}
void CBackupContainer::setExcludeInvisible4Selected(bool on) {
    setFilterBit4Selected(CBackup::filterInvisible, on);
}
void CBackupContainer::setExcludeFinderData4Selected(bool on) {
    setFilterBit4Selected(CBackup::filterFinderData, on);
}
void CBackupContainer::setExcludeApplications4Selected(bool on) {
    setFilterBit4Selected(CBackup::filterApplications, on);
}
void CBackupContainer::setExcludeAliases4Selected(bool on) {
    setFilterBit4Selected(CBackup::filterAliases, on);
}
void CBackupContainer::setExcludeByPattern4Selected(bool on) {
    setFilterBit4Selected(CBackup::filterPattern, on);
}
void CBackupContainer::setScheduled4Selected(bool on) {
    setPlainValue4Selected(&CBackup::m_bScheduled, on);
}
void CBackupContainer::setScheduleIntervalType4Selected(CBSchedIntervalType type) {
    setPlainValue4Selected(&CBackup::m_nIntervalType, type);
}
void CBackupContainer::setScheduleTimeHH4Selected(qint16 value) {
    setPlainValue4Selected(&CBackup::m_nTimeHH, value);
}
void CBackupContainer::setScheduleTimeMM4Selected(qint16 value) {
    setPlainValue4Selected(&CBackup::m_nTimeMM, value);
}
void CBackupContainer::setScheduleWeekDay4Selected(qint16 value) {
    setPlainValue4Selected(&CBackup::m_nWeekDay, value);
}
void CBackupContainer::setScheduleMonthDay4Selected(qint16 value) {
    setPlainValue4Selected(&CBackup::m_nMonthDay, value);
}
void CBackupContainer::setBuildWhenConnected4Selected(bool on) {
    setPlainValue4Selected(&CBackup::m_bBuildWhenConnected, on);
}
void CBackupContainer::setConnectedBuildAge4Selected(qint32 seconds) {
    setPlainValue4Selected(&CBackup::m_nConnectedBuildAge, seconds);
}

void CBackupContainer::setExcludePattern4Selected(const QString& pattern) {
    forEachSelected([&](CBackup& b) { b.setExcludePattern(pattern); });
}

void CBackupContainer::applyFilters4Selected() {
    // The filters run before the reload, so the window shows their result; they are applied even
    // without a window.
    forEachSelected([](CBackup& b) { b.applyFilters(&b, true, true); });
    if (m_pMainWnd) {
        // The backup shown need not be a selected one; it is reloaded either way.
        if (IBackup* shown = m_pMainWnd->getViewIBackup())
            m_pMainWnd->reloadContentViewData(shown);
    }
}
