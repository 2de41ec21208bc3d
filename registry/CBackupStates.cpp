/*
 * Reads and writes the stored outcome of each backup through a cache that follows the preferences
 * file. Lookups go through refresh(), which loads the dictionary again when the file's path or
 * time differs from the last load. The setters take the present entry, change one part and hand
 * the whole of it to write(), which reads the dictionary from the domain afresh, replaces that one
 * entry and synchronizes.
 */
#include "registry/CBackupStates.h"

#include <QFileInfo>

#include "registry/CBackupContainer.h"
#include "registry/CPreferencesDomain.h"

namespace {

const QString kResult = QStringLiteral("LastResult");
const QString kResultDate = QStringLiteral("LastResultDate");
const QString kOverdueNotified = QStringLiteral("OverdueNotified");
const QString kDamagedArchives = QStringLiteral("DamagedArchives");

QString foldedName(const QString& name) {
    return name.toCaseFolded();
}

}  // namespace

CBackupStates& CBackupStates::shared() {
    static CBackupStates states;
    return states;
}

QString CBackupStates::key() {
    return QStringLiteral("BackupStates");
}

void CBackupStates::refresh() const {
    const QString domain = CBackupContainer::getApplicationID();
    const QString path = CPreferencesDomain::pathForDomain(domain);
    const QDateTime stamp = QFileInfo(path).lastModified();
    if (path == m_sPath && stamp == m_pStamp)
        return;
    m_sPath = path;
    m_pStamp = stamp;
    m_aStates.clear();
    const QVariantMap all = CPreferencesDomain(domain).copyValue(key()).toMap();
    for (auto entry = all.constBegin(); entry != all.constEnd(); ++entry) {
        const QVariantMap values = entry.value().toMap();
        CState state;
        const int result = values.value(kResult).toInt();
        // A number outside 0 to 3 leaves resultNone, so a stored 7 is ignored; an absent value
        // reads as 0, which is resultNone as well.
        if (result >= resultNone && result <= resultFailed)
            state.result = Result(result);
        state.resultDate = values.value(kResultDate).toDateTime();
        state.overdueNotified = values.value(kOverdueNotified).toDateTime();
        for (const QVariant& archive : values.value(kDamagedArchives).toList()) {
            if (archive.typeId() == QMetaType::QString)
                state.damagedArchives.append(archive.toString());
        }
        // Spellings that differ only in case share one slot and the later key wins: "Docs" sorts
        // before "docs", so the entry of "docs" stays.
        m_aStates.insert(foldedName(entry.key()), state);
    }
}

CBackupStates::CState CBackupStates::state(const QString& name) const {
    refresh();
    return m_aStates.value(foldedName(name));
}

void CBackupStates::record(const QString& name, Result result, const QDateTime& when) {
    // write() replaces the entry as a whole, so starting from the stored one keeps the overdue
    // date and the damaged archives.
    CState entry = state(name);
    entry.result = result;
    entry.resultDate = when;
    write(name, entry);
}

void CBackupStates::setOverdueNotified(const QString& name, const QDateTime& when) {
    CState entry = state(name);
    entry.overdueNotified = when;
    write(name, entry);
}

void CBackupStates::setDamagedArchives(const QString& name, const QStringList& archives) {
    CState entry = state(name);
    if (entry.damagedArchives == archives)
        return;
    entry.damagedArchives = archives;
    write(name, entry);
}

void CBackupStates::rename(const QString& oldName, const QString& newName) {
    refresh();
    const QString oldKey = foldedName(oldName);
    // A change of case alone, "Docs" to "docs", ends here: lookups fold the name and still find
    // the entry under its old spelling.
    if (!m_aStates.contains(oldKey) || foldedName(newName) == oldKey)
        return;
    const CState moved = m_aStates.value(oldKey);
    CPreferencesDomain domain(CBackupContainer::getApplicationID());
    QVariantMap all = domain.copyValue(key()).toMap();
    for (auto entry = all.begin(); entry != all.end();) {
        if (foldedName(entry.key()) == oldKey)
            entry = all.erase(entry);
        else
            ++entry;
    }
    domain.setValue(key(), all);
    domain.synchronize();
    // Forces the refresh() inside write() to load again. With an unchanged file time the cache
    // would otherwise keep the entry of the old name.
    m_sPath.clear();
    write(newName, moved);
}

void CBackupStates::write(const QString& name, const CState& state) {
    CPreferencesDomain domain(CBackupContainer::getApplicationID());
    // Entries of other backups are kept as the file has them (another
    // copy of the program may have written them).
    QVariantMap all = domain.copyValue(key()).toMap();
    for (auto entry = all.begin(); entry != all.end();) {
        if (foldedName(entry.key()) == foldedName(name))
            entry = all.erase(entry);
        else
            ++entry;
    }
    QVariantMap values;
    values.insert(kResult, qint64(state.result));
    // Invalid dates and an empty list are left out; refresh() reads their absence back as the same
    // invalid or empty value.
    if (state.resultDate.isValid())
        values.insert(kResultDate, state.resultDate);
    if (state.overdueNotified.isValid())
        values.insert(kOverdueNotified, state.overdueNotified);
    if (!state.damagedArchives.isEmpty())
        values.insert(kDamagedArchives, state.damagedArchives);
    all.insert(name, values);
    domain.setValue(key(), all);
    domain.synchronize();
    // Kept here too: the file's time may not change within its resolution.
    refresh();
    // Must follow refresh(), which may empty the map.
    m_aStates.insert(foldedName(name), state);
}
