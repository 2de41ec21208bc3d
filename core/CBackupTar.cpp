// The tar side of a backup: the end of its tar tasks, the count of tar
// operations in progress, and its temporary files.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "core/CArchiveFollower.h"
#include "core/CBackup.h"
#include "core/CBackupLock.h"
#include "core/IBackupHost.h"
#include "engine/CTarCommand.h"
#include "engine/CTarListWriter.h"
#include "engine/IBackup.h"
#include "platform/CFileModes.h"
#include "platform/CPath.h"
#include "platform/CStrings.h"
#include "platform/IMainWndStatus.h"

int CBackup::m_nTarRunning = 0;

namespace {

// The next turn of the event loop goes on with the registry's queue, unless
// something has started meanwhile. Without an event loop (the program is
// ending) nothing more starts.
void continueQueueLater() {
    if (!QCoreApplication::instance())
        return;
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
        if (CBackup::m_nTarRunning == 0)
            IBackupHost::host().taskEnded();
    });
}

}  // namespace

bool CBackup::takeTaskLock() {
    if (m_bHoldsTaskLock)
        return true;
    qint64 holder = 0;
    QString failure;
    if (CBackupLock::acquire(m_sName, &holder, &failure)) {
        m_bHoldsTaskLock = true;
        return true;
    }
    m_sStartFailure = failure.isEmpty() ? CBackupLock::busyText(m_sName, holder) : failure;
    if (IMainWndStatus* window = IBackupHost::host().statusReceiver())
        window->showInfoStatus(m_sStartFailure, true);
    return false;
}

void CBackup::releaseTaskLockIfIdle() {
    if (!m_bHoldsTaskLock || (m_pIBackup && m_pIBackup->cmdVectorSize() > 0))
        return;
    m_bHoldsTaskLock = false;
    CBackupLock::release(m_sName);
}

bool CBackup::holdTaskOwner() {
    // A backup already being destroyed (no reference left) is not held.
    if (refCount() <= 0)
        return false;
    m_aTaskOwnerHolds.emplace_back(this);
    return true;
}

void CBackup::releaseTaskOwner() {
    // The last reference may go with this one: nothing of the backup is
    // touched after it.
    CObjPointer<CBackup> last = std::move(m_aTaskOwnerHolds.back());
    m_aTaskOwnerHolds.pop_back();
}

int CBackup::checkVolumePresent(const QString& path, bool interactive) {
    return IBackupHost::host().checkFileExisting(path, interactive);
}

void CBackup::stopAllTasks() {
    IBackupHost::host().stopAllTasks();
}

void CBackup::traceTarOutput(const QString& text) {
    if (IMainWndStatus* window = IBackupHost::host().statusReceiver())
        window->appendLog(text, false);
}

void CBackup::decreaseTarRunning() {
    m_nTarRunning = std::max(0, m_nTarRunning - 1);
}

bool CBackup::isAnyTarTaskPending() {
    if (m_nTarRunning != 0)
        return true;
    for (const auto& backup : IBackupHost::host().openBackups()) {
        if (!backup)
            continue;
        const IBackup* driver = backup->m_pIBackup;
        if (driver && (driver->isRunning() || driver->cmdVectorSize() != 0))
            return true;
    }
    return false;
}

void CBackup::stopTar(bool last, bool stopDriver, const QString& archive, CBackupTaskDesc::TaskOperation operation,
                      bool failed) {
    IBackupHost& host = IBackupHost::host();
    bool wasRunning = m_nTarRunning != 0;
    if (m_pIBackup && stopDriver) {
        const bool driverWorking = m_pIBackup->isRunning();
        m_pIBackup->stopTar();
        // The stopped task has reported its end through this very operation
        // (with no archive): "Terminated", the count, the temporary files and
        // the queue are done once, there.
        if (driverWorking)
            return;
        // Nothing of this backup ran: the count belongs to other backups'
        // operations and stays as it is.
        wasRunning = false;
    } else {
        decreaseTarRunning();
    }

    IMainWndStatus* window = host.statusReceiver();
    endArchiveMarks(archive, operation, failed);
    if (!archive.isNull()) {
        switch (operation) {
        case CBackupTaskDesc::opBuild: {
            const bool done = postBuildProcessing(window, archive, failed);
            last = last && done;
            break;
        }
        case CBackupTaskDesc::opRetrieve:
            postRetrieveProcessing(window, archive, failed);
            break;
        case CBackupTaskDesc::opRestore: {
            const bool done = postRestoreProcessing(window, archive, failed);
            last = last && done;
            break;
        }
        case CBackupTaskDesc::opBuildRsrcFork:
            postBuildRsrcForkProcessing(window, archive, failed);
            break;
        case CBackupTaskDesc::opRestoreRsrcFork:
            postRestoreRsrcForkProcessing(window, archive, failed);
            break;
        default:
            break;
        }
    } else {
        // A stopped build records nothing.
        restoreInArchiveFlags();
        if (window && wasRunning)
            window->showOutcome(CStrings::localized("Terminated"),
                                {CTaskOutcome::opStoppedTask, CTaskOutcome::terminated});
    }
    // A build's archive is sealed by now, or is no archive: the follower
    // lets go of it (a removed archive keeps its space while it is open).
    m_pArchiveFollower.reset();

    if (last)
        deleteTmpFiles();
    releaseTaskLockIfIdle();
    if (m_nTarRunning == 0 && (!m_pIBackup || m_pIBackup->cmdVectorSize() == 0)) {
        if (m_bDestroying)
            continueQueueLater();
        else
            host.taskEnded();
    }
    window = host.statusReceiver();
    if (window && !isAnyTarTaskPending()) {
        window->stopProgressIndicator();
        window->startReady();
    }
}

// onflyTarLogProcessing, the tar log parser, lives in CBackupTarLog.cpp.

// --- Temporary files --------------------------------------------------------

std::FILE* CBackup::createTmpFile(const QString& prefix, QString& path) {
    path.clear();
    // The lists name the user's files: they go into a folder of the user's
    // own, their names carrying the process id, so that a program that
    // starts can tell the lists of killed programs (removeListsOfEndedProcesses).
    const QString folder = listFolderPath();
    if (!QFileInfo(folder).isDir()) {
        IBackupHost::host().checkCreateAppSupportPath();
        CFileModes::makePrivateFolder(folder);
    }
    QByteArray name =
        QFile::encodeName(CPath::join(folder, prefix + QString::number(::getpid()) + QStringLiteral("-XXXXXX")));
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    std::FILE* stream = fdopen(fd, "w");
    if (!stream) {
        ::close(fd);
        ::unlink(name.constData());
        return nullptr;
    }
    path = QFile::decodeName(name);
    return stream;
}

bool CBackup::closeTmpFile(std::FILE* stream) {
    const bool ok = std::ferror(stream) == 0;
    const bool flushed = std::fflush(stream) == 0;
    return std::fclose(stream) == 0 && ok && flushed;
}

QString CBackup::createTmpFolder(const QString& prefix) {
    QByteArray name =
        QFile::encodeName(CPath::join(IBackupHost::host().tmpFolderPath(), prefix + QStringLiteral("XXXXXX")));
    if (!mkdtemp(name.data()))
        return {};
    return QFile::decodeName(name);
}

int CBackup::writeExcludeNames(std::FILE* stream, const QStringList& names, QStringList* unlisted) {
    CTarListWriter writer(stream);
    int count = 0;
    for (const QString& name : names) {
        if (writer.writeExcludeName(name, unlisted))
            ++count;
    }
    return count;
}

void CBackup::logText(const QString& text) {
    if (IMainWndStatus* window = IBackupHost::host().statusReceiver())
        window->appendLog(text + QLatin1Char('\n'), true);
}

void CBackup::setFilesFrom(const QString& path) {
    m_sFilesFrom = path;
    if (!path.isEmpty())
        m_aTmpFiles.push_back(path);
}

void CBackup::setExcludeFrom(const QString& path) {
    m_sExcludeFrom = path;
    if (!path.isEmpty())
        m_aTmpFiles.push_back(path);
}

void CBackup::setRsrcForkFolder(const QString& path) {
    m_sRsrcForkFolder = path;
    if (!path.isEmpty())
        m_aTmpFiles.push_back(path);
}

void CBackup::deleteTmpFiles() {
    if (m_aTmpFiles.empty())
        return;
    m_bRsrcForkInTarget = false;
    m_aRestoredForkMembers.clear();
    m_sFilesFrom.clear();
    m_sExcludeFrom.clear();
    m_sRsrcForkFolder.clear();
    for (const QString& path : m_aTmpFiles) {
        const QFileInfo info(path);
        // A link is removed itself, never what it points to.
        if (info.isDir() && !info.isSymLink())
            QDir(path).removeRecursively();
        else if (info.exists() || info.isSymLink())
            QFile::remove(path);
    }
    m_aTmpFiles.clear();
}

// The build lives in CBackupBuild.cpp, the restore in CBackupRestore.cpp, the
// listing in CBackupListing.cpp and the resource forks in CBackupRsrcFork.cpp.
