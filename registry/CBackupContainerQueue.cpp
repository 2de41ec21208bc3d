// The registry's queue of backups to build or restore, one at a time.
#include <QDateTime>
#include <QDir>

#include "platform/CAlerts.h"
#include "platform/CStrings.h"
#include "platform/IMainWndStatus.h"
#include "registry/CBackupContainer.h"

namespace {

// Taking from the end of the queue then yields registry order.
void queueSelected(const std::vector<CObjPointer<CBackup>>& backups, std::vector<CObjPointer<CBackup>>& queue) {
    for (auto entry = backups.rbegin(); entry != backups.rend(); ++entry) {
        if ((*entry)->m_bSelected)
            queue.push_back(*entry);
    }
}

}  // namespace

void CBackupContainer::setRestoreToFolder(const QString& folder) {
    m_sRestoreToFolder = folder;
}

void CBackupContainer::setRestoreFiles(const std::optional<QStringList>& files) {
    m_aRestoreFiles = files;
}

void CBackupContainer::buildSelectedBackups(IMainWndStatus* window) {
    m_nProcessingMode = 1;
    m_bScheduledQueue = false;
    m_pMainWnd = window;
    if (m_pMainWnd)
        m_pMainWnd->startProgressIndicator();
    queueSelected(m_aBackups, m_aProcessQueue);
    processNext();
}

void CBackupContainer::restoreSelectedBackups(IMainWndStatus* window, const QString& folder,
                                              const std::optional<QStringList>& files) {
    m_nProcessingMode = 2;
    m_pMainWnd = window;
    setRestoreToFolder(folder);
    setRestoreFiles(files);
    if (m_pMainWnd)
        m_pMainWnd->startProgressIndicator();
    queueSelected(m_aBackups, m_aProcessQueue);

    // Nothing can be replaced in a folder without entries (or one that does
    // not exist or cannot be listed).
    if (!folder.isNull() &&
        QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        processNext();
        return;
    }
    // A warning, not an error; Return and Escape both mean Cancel.
    CAlertRequest request;
    request.style = CAlertRequest::Warning;
    request.title = CStrings::localized(
        "Warning! The existing files may be replaced with the same ones from the backup during the operation.");
    request.message = CStrings::localized("Would you like to continue?");
    request.buttons = {CStrings::localized("Continue"), CStrings::localized("Cancel")};
    request.defaultButton = 1;
    request.escapeButton = 1;
    const int answer = CAlerts::instance().runAlert(request);
    if (answer == 0) {
        processNext();
        return;
    }
    m_aProcessQueue.clear();
    m_nProcessingMode = 0;
    setRestoreFiles(std::nullopt);
    if (m_pMainWnd) {
        m_pMainWnd->stopProgressIndicator();
        // The line of an earlier restore would read as this one's result.
        m_pMainWnd->showInfoStatus(CStrings::localized("The restore was cancelled: nothing was restored."), false);
    }
}

void CBackupContainer::resetTaskQueue() {
    m_nProcessingMode = 0;
    m_aProcessQueue.clear();
    m_aBurnBackups.clear();
    m_sRestoreToFolder.clear();
    m_aRestoreFiles.reset();
    m_bScheduledQueue = false;
    m_aScheduledFailures.clear();
    m_pScheduledTask = nullptr;
    m_pTaskBackup = nullptr;
}

CObjPointer<CBackup> CBackupContainer::taskBackup() const {
    for (const auto& backup : m_aBackups) {
        if (backup.get() == m_pTaskBackup)
            return backup;
    }
    return nullptr;
}

void CBackupContainer::noteScheduledTaskEnded() {
    if (!m_pScheduledTask)
        return;
    const QDateTime built = m_pScheduledTask->m_pLastBuiltDate;
    if (!built.isValid() || built < m_pScheduledTaskStart)
        m_aScheduledFailures.insert(m_pScheduledTask->m_sName.toCaseFolded(), QDateTime::currentDateTime());
    else
        m_aScheduledFailures.remove(m_pScheduledTask->m_sName.toCaseFolded());
    m_pScheduledTask = nullptr;
}

void CBackupContainer::processNext() {
    noteScheduledTaskEnded();
    if (m_nProcessingMode == 0 || m_nProcessingMode == 5)
        return;
    if (m_aProcessQueue.empty()) {
        setRestoreFiles(std::nullopt);
        // A build run that made disc backups ends with their burn job,
        // which sets the mode back to 0 when it ends.
        if (m_nProcessingMode == 1 && !m_aBurnBackups.empty() && m_pMainWnd) {
            m_nProcessingMode = 5;
            m_bScheduledQueue = false;
            m_pMainWnd->burnDisc();
            return;
        }
        m_nProcessingMode = 0;
        m_bScheduledQueue = false;
        return;
    }
    CObjPointer<CBackup> backup = m_aProcessQueue.back();
    // What tar could not read or restore is told per build or restore.
    backup->clearProblemFiles();
    m_pTaskBackup = backup.get();
    bool started = false;
    if (m_nProcessingMode == 1) {
        if (m_bScheduledQueue) {
            m_pScheduledTask = backup;
            m_pScheduledTaskStart = QDateTime::currentDateTime().addSecs(-1);
        }
        // A build the user started may ask for its location or volume; a
        // scheduled one asks nothing.
        started = backup->build(!m_bScheduledQueue);
        if (started && backup->m_nDeviceType == devDiscWriter)
            m_aBurnBackups.push_back(backup);
    } else if (m_nProcessingMode == 2) {
        started = backup->restoreFromSelectedArchive(m_sRestoreToFolder, m_aRestoreFiles) > 0;
    }
    // The backup may have stopped everything (an "Abort" while it started).
    if (!m_aProcessQueue.empty() && m_aProcessQueue.back() == backup)
        m_aProcessQueue.pop_back();
    if (!started) {
        // The end of the run; disc backups built before this one are still
        // burned (the mode stays for the burn job, see above).
        if (m_aProcessQueue.empty()) {
            setRestoreFiles(std::nullopt);
            if (m_nProcessingMode != 1 || m_aBurnBackups.empty() || !m_pMainWnd) {
                m_nProcessingMode = 0;
                m_bScheduledQueue = false;
            }
        }
        // With nothing counted this goes on with the next backup at once.
        backup->stopTar(true, true, QString(), CBackupTaskDesc::opNone, false);
    }
}

void CBackupContainer::stopTar() {
    m_aProcessQueue.clear();
    m_nProcessingMode = 0;
    m_bScheduledQueue = false;
    const std::vector<CObjPointer<CBackup>> backups = m_aBackups;
    for (const auto& backup : backups)
        backup->stopTar(true, true, QString(), CBackupTaskDesc::opNone, false);
    // Nothing runs any more: no count of an operation may outlive it.
    if (CBackup::m_nTarRunning != 0) {
        CBackup::m_nTarRunning = 0;
        if (m_pMainWnd) {
            m_pMainWnd->stopProgressIndicator();
            m_pMainWnd->startReady();
        }
    }
}
