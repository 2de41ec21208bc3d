// The registry's side of a burn job: which archive folders go to disc, and
// what the backups point at when the job has ended.
#include <QDir>
#include <QFileInfo>

#include "platform/CPath.h"
#include "registry/CBackupContainer.h"

QString CBackupContainer::burnedDiscPath() {
    return QStringLiteral("/Volumes/Backup Disc");
}

bool CBackupContainer::isDiscBuildFolder(const QString& path) {
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return !info.isSymLink() && info.isDir() &&
           QDir::cleanPath(info.absolutePath()) == QDir::cleanPath(getTmpFolderPath()) &&
           info.fileName().startsWith(QLatin1String(CBackup::kDiscBuildFolderPrefix));
}

void CBackupContainer::addArchivesToDRFolder(
    const std::function<void(const CObjPointer<CBackup>&, const QString&)>& addFolder) {
    // The task queue fills the list; other callers burn the selected
    // backups that have been built.
    if (m_aBurnBackups.empty()) {
        for (const auto& backup : m_aBackups) {
            if (backup->m_bSelected && backup->m_pLastBuiltDate.isValid())
                m_aBurnBackups.push_back(backup);
        }
    }
    const std::vector<CObjPointer<CBackup>> burnList = m_aBurnBackups;
    for (const auto& backup : burnList) {
        if (!backup->m_pLastBuiltDate.isValid())
            continue;
        const QString folder = backup->getAbsolutePathName(false, false);
        // A backup without location has only a relative name here.
        if (!folder.startsWith(QLatin1Char('/')) || !QFileInfo(folder).isDir())
            continue;
        addFolder(backup, folder);
    }
}

void CBackupContainer::clearBurnBackups(const std::function<bool(const CBackup&)>& wasBurned,
                                        const std::function<QStringList(const CBackup&)>& filesToBurn) {
    const std::vector<CObjPointer<CBackup>> burnList = m_aBurnBackups;
    for (const auto& backup : burnList) {
        if (backup->m_nDeviceType != devDiscWriter)
            continue;
        const bool burned = wasBurned && wasBurned(*backup);
        const QString dest = backup->getDestPath(false);
        // Only the folder the build made is deleted: a location that is a
        // mounted disc or any other folder of the user's stays untouched.
        const bool scratch = isDiscBuildFolder(dest);
        if (!burned) {
            // The archives of this build exist nowhere else.
            QStringList lost = filesToBurn ? filesToBurn(*backup) : QStringList();
            if (scratch)
                lost += QDir(backup->getAbsolutePathName(false, false))
                            .entryList(QDir::Files | QDir::Hidden | QDir::System);
            for (const QString& name : lost)
                backup->removeArchName(name);
            if (backup->m_nMethod == methodIncremental)
                backup->resetLocationInBackup();
        }
        // The location changed for good: the info file must say so.
        backup->m_bModified = true;
        if (scratch)
            QDir(dest).removeRecursively();
        if (burned || !backup->m_aArchiveNames.empty())
            backup->setDestPath(burnedDiscPath());
        else
            backup->setDestPath(QString());
        backup->setSelectedArchive(QString());
    }
    m_aBurnBackups.clear();
    if (m_nProcessingMode == 5)
        m_nProcessingMode = 0;
}
