// Building a backup: the list of top-level items and the exclude list that
// tar reads, the new archive's name and volume length, the one tar task that
// writes the archive, and what is recorded when that task ends.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <ctime>
#include <sys/stat.h>

#include "core/CBackup.h"
#include "core/CBackupItem.h"
#include "core/CBuildNameList.h"
#include "core/CBuildScan.h"
#include "core/IBackupHost.h"
#include "engine/CTarCommand.h"
#include "engine/CTarListWriter.h"
#include "engine/IBackup.h"
#include "platform/CAlerts.h"
#include "platform/CFileModes.h"
#include "platform/CFolderAccess.h"
#include "platform/CPath.h"
#include "platform/CStopRequest.h"
#include "platform/CStrings.h"
#include "platform/IMainWndStatus.h"

QDateTime (*CBackup::m_pArchiveClock)() = nullptr;

namespace {

// The limit on the UTF-8 length of a multi-volume archive's path.
constexpr int kMultiVolumePathLimit = 74;

void showStatus(IMainWndStatus* window, const QString& text) {
    if (window)
        window->showInfoStatus(text, true);
}

// The backup's folder, made when missing. An archive holds copies of the
// user's files, private ones among them, so the folder is the owner's alone
// unless the user shares backups on purpose ("PrivateBackups" off). A
// folder that was open to others before (made by an earlier version, or by
// hand) is narrowed, and the log says so; the next build finds it narrowed
// and says nothing. Where modes cannot be changed nothing is reported.
QString makeBackupFolder(CBackup& backup, bool lookForDisc) {
    IBackupHost& host = IBackupHost::host();
    if (!host.privateBackups())
        return backup.getAbsolutePathName(lookForDisc, true);
    const bool existed = QFileInfo(backup.getAbsolutePathName(lookForDisc, false)).isDir();
    const QString folder = backup.getAbsolutePathName(lookForDisc, true);
    if (CFileModes::narrowToOwner(folder) && existed)
        showStatus(host.statusReceiver(),
                   CStrings::localizedFormat("Folder \"%@\" was open to other users and is now private.", {folder}));
    return folder;
}

// The info file beside the archives lists every file of the backup: it is
// as private as the archives.
void keepInfoFilePrivate(const QString& infoFile) {
    if (IBackupHost::host().privateBackups())
        CFileModes::narrowToOwner(infoFile);
}

// The volume length tar is given for a size limit: the info file written
// next to the archives is kept out of the first volume's room (a disc
// holds both), unless it would take more than an eighth of a volume; small
// limits are used as they are.
quint64 volumeLengthFor(quint64 sizeLimit, quint64 reserve) {
    if (double(reserve) > double(sizeLimit) * 0.125)
        reserve = 0;
    if (sizeLimit > reserve + 1024)
        return sizeLimit - reserve - 4;
    return sizeLimit;
}

}  // namespace

quint64 CBackup::buildVolumeLength(quint64 sizeLimit, qint64 infoFileBytes) {
    const quint64 reserve = infoFileBytes > 0 ? (quint64(infoFileBytes) + 1023) / 1024 : 0;
    return volumeLengthFor(sizeLimit, reserve);
}

// --- Lists -------------------------------------------------------------------

int CBackupItemsContainer::collectIncludedItemsToStream(std::FILE* stream, bool recursive) {
    CTarListWriter writer(stream);
    int count = 0;
    walkItems([&](CBackupItem& item) {
        if (!item.isIncluded())
            return false;
        if (!item.m_sPath.isNull()) {
            // A top-level item goes by its folder and name; below it, the
            // stored path is relative to that same folder.
            const bool written = item.m_pParent ? writer.writeName(item.m_sPath) : writer.writePath(item.m_sPath);
            if (written)
                ++count;
        }
        return recursive;
    });
    return count;
}

int CBackupItemsContainer::collectExcludedItemsToStream(std::FILE* stream, bool incremental, bool recursive,
                                                        QStringList* unlisted) {
    CTarListWriter writer(stream);
    int count = 0;
    walkItems([&](CBackupItem& item) {
        // Only a top-level item without a path has no absolute path; the
        // path itself is made only when the disk must be read again.
        if (!item.m_pParent && item.m_sPath.isEmpty())
            return false;
        const bool included = item.isIncluded();
        bool unchanged = false;
        if (incremental && included && CBuildNameList::isFileLike(item) && item.hasAttr(CBackupItem::attrInArchive))
            unchanged = CBuildNameList::isUnchangedSinceArchived(item);
        // The member name: the name of a top-level item, else the stored path.
        if ((!included || unchanged) && writer.writeExcludeName(item.getArchiveRelativePath(), unlisted))
            ++count;
        return included && recursive;
    });
    return count;
}

int CBackup::collectExcludedItemsToStream(std::FILE* stream, bool incremental, bool recursive, QStringList* unlisted) {
    CTarListWriter writer(stream);
    const int first = writer.writeExcludeName(QStringLiteral("/private/tmp")) ? 1 : 0;
    return first + CBackupItemsContainer::collectExcludedItemsToStream(stream, incremental, recursive, unlisted);
}

// --- Location ----------------------------------------------------------------

void CBackup::chooseDestPath() {
    COpenPanelRequest request;
    request.title = CStrings::localized("Choose folder where backup should be stored");
    request.prompt = CStrings::localized("Choose");
    request.canChooseFiles = false;
    request.canChooseDirectories = true;
    request.allowsMultipleSelection = false;
    const QStringList paths = CAlerts::instance().runOpenPanel(request);
    if (!paths.isEmpty() && !paths.first().isEmpty())
        setDestPath(paths.first());
}

// --- Build -------------------------------------------------------------------

bool CBackup::checkArchiveFolder(bool askForLocation, bool& newChain) {
    newChain = false;
    if (m_nDeviceType == devDiscWriter)
        return true;  // a fresh folder each time; the archives are on discs
    IBackupHost& host = IBackupHost::host();
    // A location on a volume that is not mounted, whatever the device type
    // says: its mount point may be an empty folder of the system disk.
    if (m_nDeviceType != devLocalVolume && isLocationVolumeMissing() &&
        (!askForLocation || host.checkIfVolumeMounted(m_sDestPath, true) != IBackupHost::presencePresent))
        return failToStart(
            CStrings::localizedFormat("The volume \"%@\" is not mounted.", {host.volumeName(m_sDestPath)}));

    const QString folder = CPath::join(m_sDestPath, m_sName);
    QStringList missing;
    for (const QString& name : m_aArchiveNames) {
        const QFileInfo archive(CPath::join(folder, name));
        if (!archive.exists() && !archive.isSymLink())
            missing.append(name);
    }
    const bool elsewhere = isArchivesFolderElsewhere();
    // The location was changed while the old folder's volume is away:
    // wait for it as for the location's own volume.
    if (elsewhere && !missing.isEmpty() && isOnUnmountedVolume(m_sArchivesFolder) &&
        (!askForLocation || host.checkIfVolumeMounted(m_sArchivesFolder, true) != IBackupHost::presencePresent))
        return failToStart(
            CStrings::localizedFormat("The volume \"%@\" of the archives of backup \"%@\" is not mounted.",
                                      {host.volumeName(m_sArchivesFolder), m_sName}));
    if (!QFileInfo(folder).isDir() && !elsewhere) {
        if (m_aArchiveNames.empty())
            return true;  // a first build: the folder is made for it
        // Archives were built there: the folder may be on a disk that is
        // not connected (its mount point left as an empty folder), or gone.
        // Making it again quietly would put the backup on the system disk.
        const QString question = CStrings::localizedFormat(
            "The folder \"%@\" of backup \"%@\" is missing. Its archives may be on a disk that is not connected.",
            {folder, m_sName});
        if (!askForLocation)
            return failToStart(question);
        const int answer =
            CAlerts::critical(question, QString(),
                              {CStrings::localized("Build a new whole archive there"), CStrings::localized("Cancel")});
        if (answer != 0)
            return failToStart(question);
    }
    if (missing.isEmpty())
        return true;

    // The recorded archives are elsewhere (the location changed) or gone:
    // whatever they hold is not in this folder, so an incremental build
    // starts a new chain with a whole archive. Their names leave the list
    // (a restore of the chain would miss them); their files stay where they
    // are, with the info file beside them, and nothing deletes them.
    newChain = m_nMethod == methodIncremental;
    QString where;
    if (!m_sArchivesFolder.isEmpty() && m_sArchivesFolder != folder)
        where = CStrings::localizedFormat(" They were built in \"%@\", where they stay.", {m_sArchivesFolder});
    logText(CStrings::localizedFormat(
                "The archives %@ of backup \"%@\" are not in its folder \"%@\": this build makes a whole archive "
                "there and starts anew.",
                {missing.join(QStringLiteral(", ")), m_sName, folder}) +
            where);
    for (const QString& name : missing) {
        if (!m_sSelectedArchive.isNull() && m_sSelectedArchive.compare(name, Qt::CaseInsensitive) == 0)
            setSelectedArchive(QString());
        removeArchName(name);
        m_aWarnedArchives.removeAll(name);
    }
    m_bModified = true;
    return true;
}

QDateTime CBackup::archiveClock() {
    return m_pArchiveClock ? m_pArchiveClock() : QDateTime::currentDateTime();
}

QString CBackup::newArchivePathIn(const QString& folder) const {
    // Archive names go to the second. An archive made in this second (a
    // build just before this one) is never written over: the build waits
    // for the next second, as often as it takes (a second or two at most).
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QDateTime now = archiveClock();
        const QString name = makeArchiveName(m_nMethod, compressionType(), now);
        if (name.isEmpty())
            return {};
        const QString archive = CPath::join(folder, name);
        const QString companion = rsrcForkArchivePath(archive);
        const QFileInfo info(archive), companionInfo(companion);
        if (!info.exists() && !info.isSymLink() && !companionInfo.exists() && !companionInfo.isSymLink())
            return archive;
        if (!m_pArchiveClock) {
            const int msLeft = 1000 - now.time().msec();
            QThread::msleep(ulong(std::clamp(msLeft, 1, 1000)));
            while (QDateTime::currentSecsSinceEpoch() == now.toSecsSinceEpoch())
                QThread::msleep(5);
        }
    }
    return {};
}

bool CBackup::build(bool askForLocation) {
    if (isAnyTarTaskPending() || !m_pIBackup)
        return false;
    if (!takeTaskLock())
        return false;
    ++m_nTarRunning;
    IMainWndStatus* window = IBackupHost::host().statusReceiver();
    if (window) {
        window->showInfoStatus(CStrings::localizedFormat("Building backup \"%@\"...", {m_sName}), true);
        window->startProgressIndicator();
    }
    m_sStartFailure.clear();
    if (!startBuildTask(askForLocation)) {
        // The window may have changed while a question was open.
        IMainWndStatus* now = IBackupHost::host().statusReceiver();
        // A build that a stop request ended before tar started was stopped,
        // as one whose tar runs is.
        if (now && CStopRequest::isRaised())
            now->showOutcome(CStrings::localized("Terminated"),
                             {CTaskOutcome::opStoppedTask, CTaskOutcome::terminated});
        else if (now)
            now->showOutcome(CStrings::localizedFormat("Failed to start building of backup \"%@\".", {m_sName}),
                             {CTaskOutcome::opBuild, CTaskOutcome::notStarted});
        // Why, on the next line.
        if (!m_sStartFailure.isEmpty())
            showStatus(now, m_sStartFailure);
        decreaseTarRunning();
        releaseTaskLockIfIdle();
        return false;
    }
    return true;
}

bool CBackup::failToStart(const QString& reason) {
    m_sStartFailure = reason;
    restoreInArchiveFlags();
    return false;
}

bool CBackup::startBuildTask(bool askForLocation) {
    IBackupHost& host = IBackupHost::host();

    if (m_nDeviceType == devDiscWriter) {
        // Built in a fresh folder of its own, burned later.
        const QString scratch = createTmpFolder(QLatin1String(kDiscBuildFolderPrefix));
        if (scratch.isEmpty())
            return failToStart(
                CStrings::localizedFormat("The folder \"%@\" cannot be made.", {IBackupHost::host().tmpFolderPath()}));
        setDestPath(scratch);
    } else if (m_sDestPath.isEmpty() && askForLocation) {
        chooseDestPath();
    } else if (m_nDeviceType == devLocalVolume) {
        if (IBackupHost::host().checkIfVolumeMounted(m_sDestPath, askForLocation) != IBackupHost::presencePresent)
            return failToStart(CStrings::localizedFormat("The volume \"%@\" is not mounted.",
                                                         {IBackupHost::host().volumeName(m_sDestPath)}));
    }
    // A relative location would put the archives wherever the program
    // happens to run.
    if (m_sDestPath.isEmpty() || !m_sDestPath.startsWith(QLatin1Char('/')))
        return failToStart(CStrings::localized("The backup has no location: choose the folder for its archives."));
    // GNU tar cannot split a compressed archive into volumes: it refuses
    // the command and writes nothing.
    if (m_nSizeLimit != 0 && m_bCompression)
        return failToStart(CStrings::localized(
            "Compression cannot be used with a size limit: tar cannot split a compressed archive into volumes."));
    if (compressionType() == compressionZstd && CTarCommand::zstdTool().isEmpty())
        return failToStart(CStrings::localized(
            "zstd is not installed: install it (Debian package \"zstd\") or choose gzip or no compression."));

    // The archives recorded so far must be in the backup's folder for an
    // incremental build to add to them.
    bool newChain = false;
    if (!checkArchiveFolder(askForLocation, newChain))
        return false;

    keepInArchiveFlags();  // put back when no archive is recorded
    // The top-level items first: whether anything is included at all.
    const bool resetInArchive = m_nMethod != methodIncremental || newChain;
    refreshFromDisk(this, false, true, resetInArchive);
    const bool anyIncluded = std::any_of(m_aItems.begin(), m_aItems.end(), [](const CObjPointer<CBackupItem>& item) {
        return !item->m_sPath.isNull() && item->isIncluded();
    });
    if (!anyIncluded)
        return failToStart(CStrings::localized("Nothing is included in the backup."));

    const QString folder = makeBackupFolder(*this, m_sDestPath.isNull());
    if (folder.isEmpty())
        return failToStart(CStrings::localized("The backup has no location: choose the folder for its archives."));
    if (m_nMethod < methodFull || m_nMethod > methodVersions)
        return failToStart(CStrings::localized("The backup's method is not full, incremental or versions."));
    // A folder that is there but cannot be entered is told as such.
    if (const QString problem = CFolderAccess::problem(folder); !problem.isEmpty())
        return failToStart(problem);
    if (!QFileInfo(folder).isDir()) {
        showStatus(host.statusReceiver(), CStrings::localizedFormat("Failed to create folder \"%@\".", {folder}));
        return failToStart(CStrings::localizedFormat("The folder \"%@\" cannot be made.", {folder}));
    }
    removeLeftoversOfKilledBuilds();
    const QString archive = newArchivePathIn(folder);
    if (archive.isEmpty())
        return failToStart(CStrings::localizedFormat("An archive of this second is already in \"%@\".", {folder}));
    if (m_nSizeLimit != 0 && !checkIfArchiveNameConformToMultiVol(archive, kMultiVolumePathLimit))
        return failToStart(
            CStrings::localizedFormat("The archive path is too long for an archive in volumes (more than %d bytes).",
                                      {QString::number(kMultiVolumePathLimit)}));

    // A size-limited build's tar reads its names from a file: its standard
    // input answers the prompts for the next volume.
    const QString listFailure =
        CStrings::localizedFormat("The list of files for tar cannot be written in \"%@\".", {listFolderPath()});
    QString listPath;
    std::FILE* list = nullptr;
    if (m_nSizeLimit != 0) {
        list = createTmpFile(QStringLiteral("vk-list-"), listPath);
        if (!list)
            return failToStart(listFailure);
        setFilesFrom(listPath);
    }
    // The backup's own files, wherever they lie in the tree: the archive
    // being written, the earlier ones, the info files, the list tar reads.
    QStringList ownLeftOut;
    const QStringList own =
        ownMemberNames(QString(), getOwnPaths(listPath.isEmpty() ? QStringList() : QStringList{listPath}), &ownLeftOut);
    for (const QString& path : ownLeftOut)
        logText(CStrings::localizedFormat("The backup's own files are left out of the archive: \"%@\"", {path}));

    // One walk of the tree: the scan decides each name and tar reads it
    // while the scan goes on (CBuildNameList).
    CBuildScan scan(*this, archive, m_nMethod == methodIncremental, QSet<QString>(own.begin(), own.end()), list);
    if (!scan.isReady())
        return failToStart(listFailure);
    m_pBuildNames = &scan.names();
    refreshFromDisk(this, true, true, resetInArchive);
    m_pBuildNames = nullptr;
    if (scan.names().isStopped()) {
        // Stopped (a signal): a tar that runs ends with the stop, which
        // removes what it wrote; one that did not start never will.
        if (list)
            closeTmpFile(list);
        if (scan.abandon())
            return true;
        return failToStart(CStrings::localized("The build was stopped before tar started."));
    }
    noteVanishedItems(newChain);

    if (list) {
        scan.names().flush();
        if (!closeTmpFile(list))
            return failToStart(listFailure);
        if (scan.names().topLevelNames() <= 0)
            return failToStart(CStrings::localized("Nothing is included in the backup."));
        qint64 infoFileBytes = 0;
        const QString infoFile = makeBifFileName(makeBackupFolder(*this, false));
        if (!infoFile.isEmpty() && saveTo(infoFile)) {
            keepInfoFilePrivate(infoFile);
            const QFileInfo info(infoFile);
            if (info.exists())
                infoFileBytes = info.size();
        }
        scan.startFromFile(listPath, buildVolumeLength(m_nSizeLimit, infoFileBytes));
        return true;
    }
    if (!scan.finish())
        return failToStart(CStrings::localized("Nothing is included in the backup."));
    return true;
}

bool CBackup::postBuildProcessing(IMainWndStatus* window, const QString& written, bool failed) {
    bool result = true;
    const QString archive = finalArchivePath(written);
    const QString archiveName = CPath::lastComponent(archive);
    // 1. The archive under its own name, on disk, before anything records it.
    if (QFileInfo::exists(written) && commitNewArchive(written, archive)) {
        forgetInArchiveFlags();
        sealNewArchive(archive);
        const QFileInfo archiveInfo(archive);
        m_bModified = true;
        setLastBuiltDate(archiveInfo.lastModified());
        noteBuiltArchive(archiveName, failed);
        // 2. Recorded; older full archives stay until both info files
        // record this one (afterInfoFilesSaved).
        if (isArchiveFileName(archiveName))
            addArchName(archiveName);
        recordVanishedItems(archiveName);
        m_aBuiltSinceSave.append(archiveName);
        m_bRetentionPending = true;

        // 3. Both info files, each written whole and synced before it
        // replaces the old one; then retention (afterInfoFilesSaved).
        QStringList stale;
        const QString infoFile = makeBifFileName(getAbsolutePathName(false, false));
        if (!infoFile.isEmpty()) {
            const bool besideSaved = saveInfoFileBesideArchives(infoFile);
            writeChecksumFile();
            m_bBesideInfoStale = !besideSaved;
            if (!besideSaved)
                stale.append(CStrings::localizedFormat(
                    "The info file \"%@\" beside the archives is stale: it does not record archive \"%@\".",
                    {infoFile, archiveName}));
            bool deferred = false;
            if (!saveInfoFileInBackups(infoFile, besideSaved, &deferred))
                stale.append(CStrings::localizedFormat(
                    "The info file \"%@\" in the backups folder is stale: it does not record archive \"%@\".",
                    {CPath::join(IBackupHost::host().backupsPath(), CPath::lastComponent(infoFile)), archiveName}));
        }
        // An archive that an info file does not record is no success.
        failed = failed || !stale.isEmpty();

        if (window) {
            IBackup* shown = window->getViewIBackup();
            if (m_bSelected && shown && shown->getBackup() == this) {
                window->reloadContentViewData(m_pIBackup);
                window->updateSettingsControls();
            }
            for (const QString& text : std::as_const(stale))
                window->showInfoStatus(text, true);
            window->showOutcome(
                failed
                    ? CStrings::localizedFormat(
                          "Building of backup archive \"%@\" has completed with warnings or errors...", {archiveName})
                    : CStrings::localizedFormat("Building of backup archive \"%@\" has succeeded", {archiveName}),
                {CTaskOutcome::opBuild, failed ? CTaskOutcome::warnings : CTaskOutcome::succeeded});
        }
        reportProblemFiles(window, CBackupTaskDesc::opBuild);
        // The staged resource forks go into the companion archive, which
        // still needs the temporary files.
        result = !buildRsrcForkArchive(window, archive);
    } else {
        restoreInArchiveFlags();
        if (window)
            window->showOutcome(
                CStrings::localizedFormat("Building of backup archive \"%@\" has failed", {archiveName}),
                {CTaskOutcome::opBuild, CTaskOutcome::failed});
        result = true;
    }
    if (result)
        decreaseTarRunning();
    return result;
}
