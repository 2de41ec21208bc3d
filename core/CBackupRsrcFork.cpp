// Resource forks, which tar does not store: during a build each stored file's
// non-empty fork is staged as a plain file in ".rsrcFrk" of the backup's
// folder, and after the main archive the staging folder is archived as the
// companion archive "zf_" + the main archive's name; a restore extracts the
// companion into a staging folder and writes each fork back into its file,
// with the file's creator and type codes.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/CBackup.h"
#include "core/CBackupItem.h"
#include "core/CFinderInfo.h"
#include "core/CRsrcFork.h"
#include "core/IBackupHost.h"
#include "engine/CTarCommand.h"
#include "engine/CTarListWriter.h"
#include "engine/IBackup.h"
#include "platform/CPath.h"
#include "platform/CStrings.h"
#include "platform/IMainWndStatus.h"

namespace {

const QLatin1String kCompanionPrefix("zf_");

// Writes bytes into a new file at path (an existing file there is replaced,
// a link there is not followed).
bool writeNewFile(const QString& path, const QByteArray& bytes) {
    const QByteArray native = QFile::encodeName(path);
    ::unlink(native.constData());
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            ::close(fd);
            ::unlink(native.constData());
            return false;
        }
        done += wrote;
    }
    if (::close(fd) != 0) {
        ::unlink(native.constData());
        return false;
    }
    return true;
}

// A staged fork's bytes: a plain file only (never through a link).
bool readStagedFile(const QString& path, QByteArray& bytes) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    QFile file;
    const bool opened = file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    if (!opened) {
        ::close(fd);
        return false;
    }
    bytes = file.readAll();
    return file.error() == QFileDevice::NoError;
}

void showOutcome(IMainWndStatus* window, const QString& text, CTaskOutcome outcome) {
    if (window)
        window->showOutcome(text, outcome);
}

// The codes go with a restored file; a file that never had codes is left
// without Finder info.
void writeCodes(const QString& target, quint32 creator, quint32 type) {
    quint32 oldCreator = 0, oldType = 0;
    if (creator == 0 && type == 0 && !CFinderInfo::readCodes(target, oldCreator, oldType))
        return;
    CFinderInfo::writeCodes(target, creator, type);
}

}  // namespace

QString CBackup::rsrcForkArchivePath(const QString& archive) {
    const QString name = CPath::lastComponent(archive);
    if (name.isEmpty() || name.startsWith(kCompanionPrefix))
        return archive;
    return CPath::join(CPath::deletingLastComponent(archive), kCompanionPrefix + name);
}

// --- Items ---------------------------------------------------------------------

bool CBackupItem::copyRsrcForkToBackupLocation(CBackup* backup) {
    // The build's disk scan has listed the file's attributes just before:
    // a file it found without a fork is not asked again.
    if (!(m_nDiskAttrNames & (CAttributeNames::hasRsrcFork | CAttributeNames::unknown))) {
        setAttr(attrRsrcFork, false);
        return false;
    }
    bool stored = false;
    const QString path = getAbsolutePath();
    QByteArray fork;
    if (backup && !path.isEmpty() && CRsrcFork::read(path, fork)) {
        QString staging = backup->m_sRsrcForkFolder;
        if (staging.isEmpty()) {
            const QString folder = backup->getAbsolutePathName(false, true);
            if (folder.startsWith(QLatin1Char('/'))) {
                staging = CPath::join(folder, QLatin1String(CBackup::kRsrcForkFolderName));
                // The folder is this system's own: what an interrupted run
                // left there does not belong in the new companion archive.
                const QFileInfo left(staging);
                if (left.isDir() && !left.isSymLink())
                    QDir(staging).removeRecursively();
                else if (left.exists() || left.isSymLink())
                    QFile::remove(staging);
                QDir().mkdir(staging);
                backup->setRsrcForkFolder(staging);
            }
        }
        const QFileInfo stagingInfo(staging);
        if (!staging.isEmpty() && stagingInfo.isDir() && !stagingInfo.isSymLink()) {
            const QString destination = CPath::join(staging, getArchiveRelativePath());
            const QString parent = CPath::deletingLastComponent(destination);
            if (!QFileInfo(parent).isDir())
                QDir().mkpath(parent);
            if (QFileInfo(parent).isDir())
                stored = writeNewFile(destination, fork);
        }
    }
    setAttr(attrRsrcFork, stored);
    return stored;
}

bool CBackupItem::restoreRsrcFork(const QString& stagedPath, const QString& root) {
    if (stagedPath.isEmpty())
        return false;
    const QString target = getRestoreTargetPath(root);
    if (target.isEmpty())
        return false;
    struct stat info {};
    if (::lstat(QFile::encodeName(target).constData(), &info) != 0 || S_ISLNK(info.st_mode))
        return false;
    QByteArray fork;
    if (!readStagedFile(stagedPath, fork) || fork.isEmpty())
        return false;
    if (!CRsrcFork::write(target, fork))
        return false;
    writeCodes(target, m_nCreator, m_nType);
    return true;
}

// --- Companion archive ------------------------------------------------------------

bool CBackup::buildRsrcForkArchive(IMainWndStatus* window, const QString& archive) {
    if (archive.isEmpty() || m_sRsrcForkFolder.isEmpty() || !m_pIBackup)
        return false;
    const QFileInfo staging(m_sRsrcForkFolder);
    if (!staging.isDir() || staging.isSymLink())
        return false;
    const QStringList entries =
        QDir(m_sRsrcForkFolder)
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    // Nothing was staged: no companion archive.
    if (entries.isEmpty())
        return false;

    QString listPath;
    std::FILE* list = createTmpFile(QStringLiteral("vk-rsrc-"), listPath);
    if (!list)
        return false;
    bool written = false;
    {
        CTarListWriter writer(list);
        writer.writeDirectory(m_sRsrcForkFolder);
        for (const QString& entry : entries)
            writer.writeName(entry);
        written = writer.isOk() && writer.namesWritten() > 0;
    }
    const bool closed = closeTmpFile(list);
    setFilesFrom(listPath);
    if (!written || !closed)
        return false;

    // Like the main archive, under a temporary name until it is whole.
    // Compressed as the main archive is: by its name.
    const QStringList arguments =
        CTarCommand::buildRsrcFork(temporaryArchivePath(rsrcForkArchivePath(archive)),
                                   CArchiveCompression::ofArchiveName(archive), m_sFilesFrom, m_nSizeLimit);
    ++m_nTarRunning;
    if (window) {
        window->showInfoStatus(CStrings::localizedFormat("Storing resource forks for backup \"%@\"...", {m_sName}),
                               true);
        window->startProgressIndicator();
    }
    m_pIBackup->startTar(arguments, true, IBackupHost::host().logDetailsLevel() == 2, CBackupTaskDesc::opBuildRsrcFork);
    return true;
}

bool CBackup::restoreRsrcForkArchive(IMainWndStatus* window, const QString& archive) {
    if (archive.isEmpty() || m_sRsrcForkFolder.isEmpty() || CPath::lastComponent(archive).isEmpty() || !m_pIBackup)
        return false;
    const QString companion = rsrcForkArchivePath(archive);
    const bool stagingPresent =
        IBackupHost::host().checkFileExisting(m_sRsrcForkFolder, false) == IBackupHost::presencePresent;
    // A backup without resource forks has no companion archive: only a
    // disc that may be the wrong one is worth a question.
    const bool ask = m_nDeviceType == devDiscWriter && stagingPresent;
    if (IBackupHost::host().checkFileExisting(companion, ask) != IBackupHost::presencePresent)
        return false;
    if (!stagingPresent)
        IBackupHost::host().createPathFolders(m_sRsrcForkFolder, 0);
    if (!QFileInfo(m_sRsrcForkFolder).isDir())
        return false;

    QString listPath;
    std::FILE* list = createTmpFile(QStringLiteral("vk-rsrc-"), listPath);
    if (!list)
        return false;
    bool written = false;
    {
        CTarListWriter writer(list);
        written = writer.writeDirectory(m_sRsrcForkFolder) && writer.writeAllMembers();
    }
    const bool closed = closeTmpFile(list);
    setFilesFrom(listPath);
    if (!written || !closed)
        return false;

    // Compressed or not as the companion was made: by its name, whatever
    // the backup's option says now.
    const QStringList arguments = CTarCommand::restoreRsrcFork(companion, CArchiveCompression::ofArchiveName(companion),
                                                               m_sFilesFrom, m_nSizeLimit != 0);
    ++m_nTarRunning;
    if (window) {
        window->showInfoStatus(CStrings::localizedFormat("Restoring resource forks from archive \"%@\"...",
                                                         {CPath::lastComponent(companion)}),
                               true);
        window->startProgressIndicator();
    }
    m_pIBackup->startTar(arguments, true, IBackupHost::host().logDetailsLevel() == 2,
                         CBackupTaskDesc::opRestoreRsrcFork);
    return true;
}

void CBackup::postBuildRsrcForkProcessing(IMainWndStatus* window, const QString& written, bool failed) {
    const QString archive = finalArchivePath(written);
    const QString name = CPath::lastComponent(archive);
    // The companion is found by its name beside the recorded archive: it
    // needs no note of its own while it is renamed.
    const qsizetype notes = m_aRecordingNotes.size();
    if (QFileInfo::exists(written))
        commitNewArchive(written, archive);
    while (m_aRecordingNotes.size() > notes)
        QFile::remove(m_aRecordingNotes.takeLast());
    if (QFileInfo::exists(archive))
        sealRsrcForkArchive(archive);
    if (!QFileInfo::exists(archive))
        showOutcome(window,
                    CStrings::localizedFormat("Storing of resource forks into archive \"%@\" has failed", {name}),
                    {CTaskOutcome::opStoreRsrcFork, CTaskOutcome::failed});
    else if (failed)
        showOutcome(
            window,
            CStrings::localizedFormat(
                "Storing of resource forks into archive \"%@\" has completed with warnings or errors...", {name}),
            {CTaskOutcome::opStoreRsrcFork, CTaskOutcome::warnings});
    else
        showOutcome(window,
                    CStrings::localizedFormat("Storing of resource forks into archive \"%@\" has succeeded", {name}),
                    {CTaskOutcome::opStoreRsrcFork, CTaskOutcome::succeeded});
    decreaseTarRunning();
}

void CBackup::postRestoreRsrcForkProcessing(IMainWndStatus* window, const QString& archive, bool failed) {
    const QString name = CPath::lastComponent(archive);
    if (!QFileInfo::exists(archive))
        showOutcome(window,
                    CStrings::localizedFormat("Restoration of resource forks from archive \"%@\" has failed", {name}),
                    {CTaskOutcome::opRestoreRsrcFork, CTaskOutcome::failed});
    else if (failed)
        showOutcome(
            window,
            CStrings::localizedFormat(
                "Restoration of resource forks from archive \"%@\" has completed with warnings or errors...", {name}),
            {CTaskOutcome::opRestoreRsrcFork, CTaskOutcome::warnings});
    else
        showOutcome(
            window,
            CStrings::localizedFormat("Restoration of resource forks from archive \"%@\" has succeeded", {name}),
            {CTaskOutcome::opRestoreRsrcFork, CTaskOutcome::succeeded});
    decreaseTarRunning();
}
