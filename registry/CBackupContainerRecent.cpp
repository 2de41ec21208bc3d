// Filling the registry from the info files in the backups folder.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "platform/CPath.h"
#include "platform/CStrings.h"
#include "platform/IMainWndStatus.h"
#include "registry/CBackupContainer.h"

QString CBackupContainer::getBackupNameFromPath(const QString& path) {
    if (!matchFileAsBIF(path))
        return QString();
    return CPath::lastComponent(CPath::deletingExtension(path));
}

bool CBackupContainer::matchFileAsBIF(const QString& path) {
    const QString ext = CPath::extension(path);
    return ext.compare(QLatin1String("bif"), Qt::CaseInsensitive) == 0 ||
           ext.compare(QLatin1String("bifx"), Qt::CaseInsensitive) == 0;
}

namespace {

// Entries of the backups folder in the order the file system gives.
QStringList backupsFolderEntries() {
    return QDir(CBackupContainer::getBackupsPath())
        .entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
}

}  // namespace

void CBackupContainer::dropEntry(const CObjPointer<CBackup>& backup) {
    // By identity: a failed load may have left another name in the entry.
    auto entry = std::find(m_aBackups.begin(), m_aBackups.end(), backup);
    if (entry != m_aBackups.end())
        eraseEntry(entry);
}

int CBackupContainer::loadBackupsFolder(const std::function<bool(CBackup&, const QString&)>& keep) {
    // Every program begins here: the lists of programs that were killed go.
    CBackup::removeListsOfEndedProcesses();
    int kept = 0;
    for (const QString& entry : backupsFolderEntries()) {
        const QString name = getBackupNameFromPath(entry);
        if (name.isNull())
            continue;
        CObjPointer<CBackup> backup = addNewBackup(name);
        if (!backup)
            continue;
        if (keep(*backup, getBackupsPath() + QLatin1Char('/') + entry))
            ++kept;
        else
            dropEntry(backup);
    }
    // A load takes the name stored in the file, which may sort elsewhere
    // than the file's name: restore the order the lookups rely on.
    sortBackups();
    return kept;
}

void CBackupContainer::loadRecentBackups() {
    if (m_pMainWnd)
        m_pMainWnd->startProgressIndicator();
    checkCreateAppSupportPath();
    if (m_pMainWnd)
        m_pMainWnd->stopProgressIndicator();

    const int found = loadBackupsFolder([](CBackup& backup, const QString& path) { return backup.load(path, false); });
    if (found == 0 && m_pMainWnd) {
        m_pMainWnd->showInfoStatus(CStrings::localized("The recent backups have not been found"), false);
        m_pMainWnd->stopProgressIndicator();
    }
}

int CBackupContainer::reloadChangedBackups() {
    int changed = 0;
    const std::vector<CObjPointer<CBackup>> backups = m_aBackups;
    for (const auto& backup : backups) {
        if (backup->reloadIfChangedOnDisk())
            ++changed;
    }
    for (const QString& entry : backupsFolderEntries()) {
        const QString name = getBackupNameFromPath(entry);
        if (name.isNull() || findBackup(name))
            continue;
        CObjPointer<CBackup> backup = addNewBackup(name);
        if (!backup)
            continue;
        if (backup->load(getBackupsPath() + QLatin1Char('/') + entry, false))
            ++changed;
        else
            dropEntry(backup);
    }
    if (changed > 0)
        sortBackups();
    return changed;
}

void CBackupContainer::loadRecentScheduledBackups() {
    loadBackupsFolder(
        [](CBackup& backup, const QString& path) { return backup.loadDefinition(path) && backup.m_bScheduled; });
}

void CBackupContainer::loadRecentBackupDefinitions() {
    loadBackupsFolder([](CBackup& backup, const QString& path) { return backup.loadDefinition(path); });
}

CObjPointer<CBackup> CBackupContainer::importBackup(const QString& path) {
    const QString name = getBackupNameFromPath(path);
    if (name.isEmpty())
        return CObjPointer<CBackup>();
    CObjPointer<CBackup> backup = addNewBackup(name);
    if (!backup)
        return backup;
    const QString given = backup->m_sName;
    if (!backup->load(QFileInfo(path).absoluteFilePath(), true)) {
        dropEntry(backup);
        return CObjPointer<CBackup>();
    }
    if (backup->m_sName != given) {
        backup->setName(given);
        sortBackups();
    }
    if (backup->m_aArchiveNames.empty()) {
        backup->fillArchivesArray();
        backup->setSelectedArchive(QString());
        backup->refreshFromSelectedArchive();
    }
    return backup;
}

bool CBackupContainer::renameInfoFile(const CObjPointer<CBackup>& backup, const QString& oldName) {
    if (!backup)
        return false;
    const bool modified = backup->m_bModified;
    if (!backup->save()) {
        backup->m_bModified = modified;
        return false;
    }
    if (oldName.isEmpty() || oldName.compare(backup->m_sName, Qt::CaseInsensitive) == 0 ||
        !CBackup::isValidName(oldName))
        return true;
    const QString folder = getBackupsPath();
    for (const char* ext : {".bif", ".bifx"})
        QFile::remove(folder + QLatin1Char('/') + oldName + QLatin1String(ext));
    return true;
}
