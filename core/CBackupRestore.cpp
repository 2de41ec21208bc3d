// Restoring a backup: which archives the method needs, the list of names
// and the exclude list tar extracts by, the staging folder of the resource
// forks, and what is reported when an extraction ends.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdlib>
#include <utility>

#include "core/CBackup.h"
#include "core/CBackupItem.h"
#include "core/IBackupHost.h"
#include "engine/CTarCommand.h"
#include "engine/CTarListWriter.h"
#include "engine/IBackup.h"
#include "platform/CPath.h"
#include "platform/CStrings.h"
#include "platform/IMainWndStatus.h"

namespace {

// Whether the selected archive is the "All incremental archives" entry of
// the contents browser (or no choice at all).
bool meansAllIncrementalArchives(const QString& selected) {
    return selected.isEmpty() || selected.startsWith(QLatin1Char('.')) || selected.startsWith(QLatin1Char('A'));
}

void showStatus(IMainWndStatus* window, const QString& text) {
    if (window)
        window->showInfoStatus(text, true);
}

}  // namespace

// --- Lists ---------------------------------------------------------------------

int CBackupItemsContainer::collectExtractedItemsToStream(std::FILE* stream, bool recursive, bool withParentFolders) {
    CTarListWriter writer(stream);
    int count = 0;
    walkItems([&](CBackupItem& item) {
        if (!item.isIncluded())
            return false;
        if (!item.m_sPath.isNull()) {
            bool written = false;
            if (item.m_pParent)
                written = writer.writeName(item.m_sPath);
            else if (withParentFolders)
                written = writer.writePath(item.m_sPath);
            else
                written = writer.writeName(item.getName());
            if (written)
                ++count;
        }
        return recursive;
    });
    return count;
}

void CBackupItem::appendToRestoreList(QStringList& list, bool useOriginPath) const {
    if (!isIncluded() || m_sPath.isNull())
        return;
    if (m_pParent) {
        list.append(m_sPath);
        return;
    }
    if (useOriginPath) {
        const QString folder = CPath::deletingLastComponent(m_sPath);
        if (!folder.isEmpty()) {
            list.append(QStringLiteral("-C"));
            list.append(folder);
        }
    }
    list.append(getName());
}

// --- Restore -------------------------------------------------------------------

int CBackup::restoreFromSelectedArchive(const QString& folder, const std::optional<QStringList>& files) {
    if (!takeTaskLock())
        return 0;
    m_aSkippedArchives.clear();
    const int started = restoreArchivesOfMethod(folder, files);
    // Every archive it needed was missing and skipped: that is no restore.
    if (started == 0 && !m_aSkippedArchives.isEmpty()) {
        if (IMainWndStatus* window = IBackupHost::host().statusReceiver())
            window->showOutcome(
                CStrings::localizedFormat("Nothing was restored: the archives of backup \"%@\" were missing and "
                                          "skipped: %@.",
                                          {m_sName, m_aSkippedArchives.join(QStringLiteral(", "))}),
                {CTaskOutcome::opRestore, CTaskOutcome::failed});
        m_aSkippedArchives.clear();
    }
    releaseTaskLockIfIdle();
    return started;
}

void CBackup::reportSkippedArchives(IMainWndStatus* window) {
    // Only once the last extraction of the restore has ended.
    if (m_aSkippedArchives.isEmpty() || (m_pIBackup && m_pIBackup->cmdVectorSize() != 0))
        return;
    if (window)
        window->showOutcome(
            CStrings::localizedFormat("Restoration of backup \"%@\" has completed with warnings or errors: the "
                                      "missing archives %@ were skipped.",
                                      {m_sName, m_aSkippedArchives.join(QStringLiteral(", "))}),
            {CTaskOutcome::opRestore, CTaskOutcome::warnings});
    m_aSkippedArchives.clear();
}

int CBackup::restoreArchivesOfMethod(const QString& folder, const std::optional<QStringList>& files) {
    // An "as of" choice serves one restore.
    const QString asOf = std::exchange(m_sRestoreAsOf, QString());
    const QString backupFolder = getAbsolutePathName(true, false);
    // Without a location the folder would be relative to wherever the
    // program runs: nothing there belongs to this backup.
    if (!backupFolder.startsWith(QLatin1Char('/')) || !m_pLastBuiltDate.isValid())
        return 0;
    // A selected archive is a file of the backup's folder, never a path.
    if (m_sSelectedArchive.contains(QLatin1Char('/')))
        setSelectedArchive(QString());
    if (m_nMethod == methodIncremental) {
        if (!asOf.isEmpty())
            return restoreArchivesAsOf(asOf, folder, files);
        if (m_sSelectedArchive.startsWith(QLatin1Char('f')) || m_sSelectedArchive.startsWith(QLatin1Char('v')))
            setSelectedArchive(QString());
    }
    int started = 0;
    for (const QString& name : archivesToRestore()) {
        const int result = restore(CPath::join(backupFolder, name), folder, files);
        if (result == -1)
            return 0;
        if (result > 0)
            ++started;
    }
    return started;
}

QStringList CBackup::archivesToRestore() const {
    QString selected = m_sSelectedArchive;
    if (selected.contains(QLatin1Char('/')))
        selected.clear();
    if (m_nMethod == methodFull || m_nMethod == methodVersions) {
        const QString name = selected.isEmpty() ? newestArchiveOfMethod() : selected;
        return name.isEmpty() ? QStringList() : QStringList{name};
    }
    if (m_nMethod != methodIncremental)
        return {};
    if (selected.startsWith(QLatin1Char('f')) || selected.startsWith(QLatin1Char('v')))
        selected.clear();
    if (meansAllIncrementalArchives(selected)) {
        // Oldest first: newer versions of a file overwrite older ones.
        QStringList names;
        for (const QString& name : m_aArchiveNames) {
            if (name.startsWith(QLatin1Char('i')))
                names.append(name);
        }
        return names;
    }
    if (selected.startsWith(QLatin1Char('i')))
        return {selected};
    return {};
}

QString CBackup::newestArchiveOfMethod() const {
    const QChar letter = m_nMethod == methodVersions ? QLatin1Char('v') : QLatin1Char('f');
    for (auto it = m_aArchiveNames.rbegin(); it != m_aArchiveNames.rend(); ++it) {
        if (it->startsWith(letter))
            return *it;
    }
    return {};
}

int CBackup::restore(const QString& archive, const QString& folder, const std::optional<QStringList>& files) {
    if (!m_pIBackup || archive.isEmpty())
        return 0;
    IBackupHost& host = IBackupHost::host();
    const int presence = IBackupHost::host().checkFileExisting(archive, true);
    if (presence != IBackupHost::presencePresent) {
        if (presence == IBackupHost::presenceAborted) {
            host.stopAllTasks();
            return -1;
        }
        m_aSkippedArchives.append(CPath::lastComponent(archive));
        return 0;
    }
    // Nothing is extracted from an archive that is not what the build wrote.
    if (!checkArchiveBeforeRestore(archive))
        return 0;

    ++m_nTarRunning;
    if (IMainWndStatus* window = host.statusReceiver()) {
        window->showInfoStatus(
            CStrings::localizedFormat("Restoring from archive \"%@\"...", {CPath::lastComponent(archive)}), true);
        window->startProgressIndicator();
    }
    m_sStartFailure.clear();
    const int count = startRestoreTask(archive, folder, files);
    if (count <= 0 && m_nRefusedMembers > 0) {
        // Every member chosen lies behind a link (said above): nothing was
        // extracted, and nothing failed.
        if (IMainWndStatus* window = host.statusReceiver())
            window->showOutcome(
                CStrings::localizedFormat("Restoration from archive \"%@\" has completed with warnings or errors...",
                                          {CPath::lastComponent(archive)}),
                {CTaskOutcome::opRestore, CTaskOutcome::warnings});
        decreaseTarRunning();
        return 0;
    }
    if (count <= 0) {
        if (IMainWndStatus* window = host.statusReceiver())
            window->showOutcome(CStrings::localizedFormat("Failed to start restoration of backup \"%@\"...", {m_sName}),
                                {CTaskOutcome::opRestore, CTaskOutcome::notStarted});
        if (!m_sStartFailure.isEmpty())
            showStatus(host.statusReceiver(), m_sStartFailure);
        decreaseTarRunning();
        return 0;
    }
    return count;
}

int CBackup::startRestoreTask(const QString& archive, const QString& folder, const std::optional<QStringList>& files) {
    m_nRefusedMembers = 0;
    m_nRestoredFiles = 0;
    m_sRestoreTarget = folder;
    // The backup's own folder holds the archive being read: nothing is
    // ever written there.
    if (!folder.isEmpty() && isInOwnFolder(folder)) {
        m_sStartFailure = CStrings::localizedFormat("Files are not restored into the backup's own folder \"%@\".",
                                                    {CPath::join(m_sDestPath, m_sName)});
        return 0;
    }
    // tar changes into the restore-to folder first: it has to be there.
    if (!folder.isEmpty() && !QFileInfo(folder).isDir()) {
        IBackupHost::host().createPathFolders(folder, 0);
        if (!QFileInfo(folder).isDir())
            return 0;
    }

    createFoldersOfOrigin(folder, files);

    QString listPath;
    std::FILE* list = createTmpFile(QStringLiteral("vk-restore-"), listPath);
    if (!list)
        return 0;
    int count = 0;
    {
        CTarListWriter writer(list);
        if (!folder.isEmpty())
            writer.writeDirectory(folder);
        if (files) {
            QStringList refused;
            const QStringList allowed = withoutMembersBehindLinks(*files, folder, refused);
            m_nRefusedMembers = int(refused.size());
            for (const QString& line : refused)
                showStatus(IBackupHost::host().statusReceiver(), line);
            writer.writeSelection(allowed);
            count = writer.namesWritten();
        } else {
            count = collectExtractedItemsToStream(list, false, folder.isEmpty());
        }
    }
    const bool listOk = closeTmpFile(list);
    setFilesFrom(listPath);
    // A list without names would extract every member: that is not what
    // was asked for.
    if (!listOk || count <= 0)
        return 0;

    // The backup's own files (an archive that holds its earlier archives
    // and info files) are never written over, whatever was selected.
    QStringList ownLeftOut;
    const QStringList own = ownMemberNames(folder, getOwnPaths(), &ownLeftOut);
    QString excludePath;
    int excluded = 0;
    QStringList unlisted;
    if (!files || !own.isEmpty() || !m_aRestoreExcludes.isEmpty()) {
        std::FILE* exclude = createTmpFile(QStringLiteral("vk-exclude-"), excludePath);
        if (!exclude)
            return 0;
        if (!files)
            excluded = collectExcludedItemsToStream(exclude, false, true, &unlisted);
        excluded += writeExcludeNames(exclude, own, &unlisted);
        excluded += writeExcludeNames(exclude, m_aRestoreExcludes, &unlisted);
        const bool excludeOk = closeTmpFile(exclude);
        setExcludeFrom(excludePath);
        // Without its exclude list the restore would bring back what the
        // user left out.
        if (!excludeOk)
            return 0;
    }
    for (const QString& path : ownLeftOut)
        logText(CStrings::localizedFormat("The backup's own files are not restored: \"%@\"", {path}));

    prepareRestoreStagingFolder(folder);
    // tar names each member: the result line counts the files restored.
    const QStringList arguments = CTarCommand::restore(archive, m_sFilesFrom, excluded > 0 ? excludePath : QString(),
                                                       m_nSizeLimit != 0, unlisted);
    m_pIBackup->startTar(arguments, true, IBackupHost::host().logDetailsLevel() == 2, CBackupTaskDesc::opRestore);
    return count;
}

void CBackup::createFoldersOfOrigin(const QString& folder, const std::optional<QStringList>& files) {
    // tar cannot change into a folder that is gone, and would then restore
    // nothing of what belongs there: the folders the list changes into are
    // made again (never a volume's mount point, see createPathFolders).
    QStringList folders;
    if (files) {
        for (qsizetype i = 0; i + 1 < files->size(); ++i) {
            if (files->at(i) == QLatin1String("-C"))
                folders.append(files->at(++i));
        }
    } else if (folder.isEmpty()) {
        for (const auto& item : m_aItems) {
            if (item->isIncluded() && !item->m_sPath.isNull())
                folders.append(CPath::deletingLastComponent(item->m_sPath));
        }
    }
    for (const QString& path : folders) {
        if (path.startsWith(QLatin1Char('/')) && !QFileInfo(path).isDir())
            IBackupHost::host().createPathFolders(path, 0);
    }
}

void CBackup::prepareRestoreStagingFolder(const QString& folder) {
    if (folder.isEmpty()) {
        // One folder serves every archive of this restore.
        if (!m_sRsrcForkFolder.isEmpty() && !m_bRsrcForkInTarget)
            return;
        m_bRsrcForkInTarget = false;
        setRsrcForkFolder(createTmpFolder(QLatin1String(kRsrcForkFolderName)));
        return;
    }
    QString staging = CPath::join(folder, QLatin1String(kRsrcForkFolderName));
    if (m_bRsrcForkInTarget && !m_sRsrcForkFolder.isEmpty() &&
        CPath::deletingLastComponent(m_sRsrcForkFolder) == CPath::withoutTrailingSlash(folder))
        return;
    const QFileInfo existing(staging);
    if (existing.exists() || existing.isSymLink()) {
        // Something of that name is already there (perhaps the user's own):
        // the staging folder, removed at the end, gets a name of its own.
        QByteArray unique = QFile::encodeName(staging + QStringLiteral("XXXXXX"));
        if (!mkdtemp(unique.data())) {
            m_bRsrcForkInTarget = false;
            setRsrcForkFolder(createTmpFolder(QLatin1String(kRsrcForkFolderName)));
            return;
        }
        staging = QFile::decodeName(unique);
    }
    m_bRsrcForkInTarget = true;
    setRsrcForkFolder(staging);
}

bool CBackup::postRestoreProcessing(IMainWndStatus* window, const QString& archive, bool failed) {
    // Members left out because a link stood in their way: not all was restored.
    failed = failed || m_nRefusedMembers > 0;
    const QString archiveName = CPath::lastComponent(archive);
    if (!QFileInfo::exists(archive)) {
        if (window)
            window->showOutcome(CStrings::localizedFormat("Restoration from archive \"%@\" has failed", {archiveName}),
                                {CTaskOutcome::opRestore, CTaskOutcome::failed});
        reportSkippedArchives(window);
        return true;
    }
    if (window) {
        IBackup* shown = window->getViewIBackup();
        if (m_bSelected && shown && shown->getBackup() == this)
            window->reloadContentViewData(m_pIBackup);
        window->showOutcome(
            failed ? CStrings::localizedFormat(
                         "Restoration from archive \"%@\" has completed with warnings or errors...", {archiveName})
                   : restoredFilesText(),
            {CTaskOutcome::opRestore, failed ? CTaskOutcome::warnings : CTaskOutcome::succeeded});
    }
    reportSkippedArchives(window);
    reportProblemFiles(window, CBackupTaskDesc::opRestore);
    return !restoreRsrcForkArchive(window, archive);
}
