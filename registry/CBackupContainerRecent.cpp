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

// Entries of the backups folder in the order the file system gives; why it
// cannot be read in *problem.
QStringList backupsFolderEntries(QString* problem = nullptr) {
    const QString folder = CBackupContainer::getBackupsPath();
    const QFileInfo info(folder);
    QString why;
    if (!info.exists())
        why = CStrings::localizedFormat("The backups folder \"%@\" is missing.", {folder});
    else if (!info.isDir())
        why = CStrings::localizedFormat("The backups folder \"%@\" is not a folder.", {folder});
    else if (!info.isReadable() || !info.isExecutable())
        why = CStrings::localizedFormat("The backups folder \"%@\" cannot be read.", {folder});
    if (problem)
        *problem = why;
    if (!why.isEmpty())
        return {};
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
}

}  // namespace

QString CDamagedInfoFile::message() const {
    // A name with a control character is shown cleaned, on one line.
    const QString name = CBackup::isValidName(m_sName) ? m_sName : CBackup::cleanedName(m_sName);
    const QString damaged =
        CStrings::localizedFormat("The info file of backup \"%@\" is damaged: %@.", {name, m_sReason});
    const QString recover =
        m_sCopyBesideArchives.isEmpty()
            ? CStrings::localizedFormat(
                  "To recover it, import the copy kept beside its archives (\"%@\" in the backup's folder of its "
                  "location): kastell import PATH.",
                  {CPath::lastComponent(m_sPath)})
            : CStrings::localizedFormat(
                  "To recover it, import the copy kept beside its archives: kastell import "
                  "\"%@\"",
                  {m_sCopyBesideArchives});
    return damaged + QLatin1Char(' ') + recover;
}

const CDamagedInfoFile* CBackupContainer::findDamagedInfoFile(const QString& name) const {
    for (const CDamagedInfoFile& file : m_aDamagedInfoFiles) {
        if (file.m_sName.compare(name, Qt::CaseInsensitive) == 0)
            return &file;
    }
    return nullptr;
}

void CBackupContainer::noteDamagedInfoFile(const QString& name, const QString& path) {
    CDamagedInfoFile file;
    file.m_sName = name;
    file.m_sPath = path;
    file.m_sReason = CBackup::infoFileDamage(path);
    if (file.m_sReason.isEmpty()) {
        // It loads now (another program rewrote it meanwhile): the next
        // look at the folder finds it.
        return;
    }
    // A damaged file may still tell where the archives are (the first
    // block of a binary file cut off later).
    CObjPointer<CBackup> probe(new CBackup(CBackup::isValidName(name) ? name : CBackup::cleanedName(name)));
    const QString given = probe->m_sName;
    if (CBackup::isValidName(given) && probe->loadDefinition(path)) {
        probe->m_sName = given;
        file.m_sCopyBesideArchives = probe->infoFileBesideArchives();
    }
    auto pos = std::lower_bound(m_aDamagedInfoFiles.begin(), m_aDamagedInfoFiles.end(), file,
                                [](const CDamagedInfoFile& a, const CDamagedInfoFile& b) {
                                    return a.m_sName.compare(b.m_sName, Qt::CaseInsensitive) < 0;
                                });
    m_aDamagedInfoFiles.insert(pos, file);
}

void CBackupContainer::dropEntry(const CObjPointer<CBackup>& backup) {
    // By identity: a failed load may have left another name in the entry.
    auto entry = std::find(m_aBackups.begin(), m_aBackups.end(), backup);
    if (entry != m_aBackups.end())
        eraseEntry(entry);
}

int CBackupContainer::loadBackupsFolder(const std::function<int(CBackup&, const QString&)>& keep) {
    // Every program begins here: the lists of programs that were killed go.
    CBackup::removeListsOfEndedProcesses();
    int kept = 0;
    m_aDamagedInfoFiles.clear();
    for (const QString& entry : backupsFolderEntries(&m_sBackupsFolderProblem)) {
        const QString name = getBackupNameFromPath(entry);
        if (name.isEmpty())
            continue;
        const QString path = getBackupsPath() + QLatin1Char('/') + entry;
        CObjPointer<CBackup> backup = insertNewBackup(name, false);
        if (!backup) {
            if (!CBackup::isValidName(name))
                noteDamagedInfoFile(name, path);
            continue;
        }
        const int answer = keep(*backup, path);
        if (answer > 0) {
            ++kept;
        } else {
            dropEntry(backup);
            if (answer < 0)
                noteDamagedInfoFile(name, path);
        }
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

    const int found =
        loadBackupsFolder([](CBackup& backup, const QString& path) { return backup.load(path, false) ? 1 : -1; });
    // Damaged files are backups all the same: they are told one by one.
    if (found == 0 && m_aDamagedInfoFiles.empty() && m_pMainWnd) {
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
        if (name.isEmpty() || findBackup(name) || findDamagedInfoFile(name))
            continue;
        CObjPointer<CBackup> backup = insertNewBackup(name, false);
        if (!backup)
            continue;
        const QString path = getBackupsPath() + QLatin1Char('/') + entry;
        if (backup->load(path, false)) {
            ++changed;
        } else {
            dropEntry(backup);
            noteDamagedInfoFile(name, path);
        }
    }
    if (changed > 0)
        sortBackups();
    return changed;
}

void CBackupContainer::loadRecentScheduledBackups() {
    // Only what is scheduled is kept; the others are no damage.
    loadBackupsFolder([](CBackup& backup, const QString& path) {
        if (!backup.loadDefinition(path))
            return -1;
        return backup.m_bScheduled ? 1 : 0;
    });
}

void CBackupContainer::loadRecentBackupDefinitions() {
    // A binary file can be whole up to its definition and cut off in its
    // items: it is read through, so that every command finds it damaged.
    loadBackupsFolder([](CBackup& backup, const QString& path) {
        if (!backup.loadDefinition(path))
            return -1;
        return CBackup::isBinaryInfoPath(path) && !CBackup::infoFileDamage(path).isEmpty() ? -1 : 1;
    });
}

CObjPointer<CBackup> CBackupContainer::peekDefinition(const QString& name) const {
    for (const QString& entry : backupsFolderEntries()) {
        const QString path = getBackupsPath() + QLatin1Char('/') + entry;
        if (getBackupNameFromPath(entry).compare(name, Qt::CaseInsensitive) != 0 || !CBackup::isBinaryInfoPath(path))
            continue;
        CObjPointer<CBackup> probe(new CBackup(getBackupNameFromPath(entry)));
        if (probe->loadDefinition(path))
            return probe;
    }
    return {};
}

namespace {

// A free name beside path for the damaged file: "PATH.damaged", else
// "PATH.damaged-2" and so on.
QString damagedCopyPath(const QString& path) {
    QString candidate = path + QStringLiteral(".damaged");
    for (int n = 2; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n)
        candidate = path + QStringLiteral(".damaged-%1").arg(n);
    return candidate;
}

}  // namespace

CObjPointer<CBackup> CBackupContainer::importBackup(const QString& path) {
    // A name with a line break would split every list that prints it.
    const QString name = CBackup::cleanedName(getBackupNameFromPath(path));
    if (name.isEmpty())
        return CObjPointer<CBackup>();
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // The copy of a backup whose info file here is damaged takes its place:
    // the damaged file is kept beside, under a name that is no info file's.
    QString damagedPath;
    QString keptAs;
    if (const CDamagedInfoFile* damaged = findDamagedInfoFile(name)) {
        if (QFileInfo(damaged->m_sPath).absoluteFilePath() != absolute && CBackup::infoFileDamage(absolute).isEmpty()) {
            damagedPath = damaged->m_sPath;
            keptAs = damagedCopyPath(damagedPath);
            if (!QFile::rename(damagedPath, keptAs))
                keptAs.clear();
        }
    }
    CObjPointer<CBackup> backup = addNewBackup(name);
    const QString given = backup ? backup->m_sName : QString();
    if (backup && !backup->load(absolute, true)) {
        dropEntry(backup);
        backup = CObjPointer<CBackup>();
    }
    if (!keptAs.isEmpty()) {
        if (!backup) {
            QFile::rename(keptAs, damagedPath);
            return backup;
        }
        m_aDamagedInfoFiles.erase(
            std::remove_if(m_aDamagedInfoFiles.begin(), m_aDamagedInfoFiles.end(),
                           [&](const CDamagedInfoFile& file) { return file.m_sPath == damagedPath; }),
            m_aDamagedInfoFiles.end());
        if (m_pMainWnd)
            m_pMainWnd->appendLog(CStrings::localizedFormat("The damaged info file of backup \"%@\" is kept as "
                                                            "\"%@\"; the copy \"%@\" takes its place.",
                                                            {given, keptAs, absolute}) +
                                      QLatin1Char('\n'),
                                  true);
    }
    if (!backup)
        return backup;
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
