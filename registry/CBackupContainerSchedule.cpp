// The registry's side of the schedule: which backups are due now, for the
// application's 10-second tick and for the login agent.
#include <QDateTime>

#include "core/CBackupLock.h"
#include "platform/CStrings.h"
#include "platform/IMainWndStatus.h"
#include "registry/CBackupContainer.h"

int CBackupContainer::buildScheduledBackups(IMainWndStatus* window, const QDateTime& now) {
    if (!m_bScheduleEnabled || m_nProcessingMode != 0 || CBackup::isAnyTarTaskPending())
        return 0;
    int weekDay = 0, monthDay = 0, hour = 0, minute = 0;
    if (!CBackup::splitScheduleDate(now, weekDay, monthDay, hour, minute))
        return 0;
    m_pMainWnd = window;
    m_nProcessingMode = 1;
    noteConnectedLocations();
    int count = 0;
    for (const auto& backup : m_aBackups) {
        // Another program may have built it meanwhile.
        backup->reloadIfChangedOnDisk();
        // A connection is answered once, at the first check after it.
        const bool connected = m_aJustConnected.remove(backup->m_sName.toCaseFolded());
        if (!backup->isTimeToBackup(now, monthDay, weekDay, hour, minute) &&
            !(connected && backup->isDueOnConnection(now)))
            continue;
        // Its last scheduled build failed: not again at every tick (one
        // failure, one notice), but after an hour or once a volume came or
        // went.
        const QDateTime failed = m_aScheduledFailures.value(backup->m_sName.toCaseFolded());
        if (failed.isValid() && !(backup->m_pLastBuiltDate.isValid() && backup->m_pLastBuiltDate >= failed) &&
            qAbs(failed.secsTo(now)) < kScheduledRetrySeconds)
            continue;
        // Busy in another program: tried again at the next tick, quietly.
        if (CBackupLock::otherHolder(backup->m_sName) != 0)
            continue;
        // Nobody is asked to mount the volume of a scheduled build, nor
        // whether to make a missing folder of archives again: the backup
        // waits, and says so once; it is built when its volume or folder is
        // back (volumesChanged, or a later tick) and it is still due.
        QString why;
        if (backup->isWaitingForArchiveFolder(&why)) {
            if (!backup->m_bWaitingForVolume && window)
                window->showInfoStatus(why, true);
            backup->m_bWaitingForVolume = true;
            continue;
        }
        backup->m_bWaitingForVolume = false;
        ++count;
        m_aProcessQueue.push_back(backup);
    }
    if (count > 0 && window) {
        m_bScheduledQueue = true;
        window->startProgressIndicator();
        processNext();
    } else {
        m_nProcessingMode = 0;
    }
    return count;
}

int CBackupContainer::volumesChanged() {
    m_aScheduledFailures.clear();
    noteConnectedLocations();
    return buildScheduledBackups(m_pMainWnd);
}

void CBackupContainer::noteConnectedLocations() {
    QHash<QString, bool> present;
    for (const auto& backup : m_aBackups) {
        if (!backup->m_bBuildWhenConnected || backup->m_sDestPath.isEmpty())
            continue;
        const QString key = backup->m_sName.toCaseFolded();
        const bool there = !backup->isLocationVolumeMissing();
        const auto before = m_aLocationPresent.constFind(key);
        if (there && before != m_aLocationPresent.cend() && !before.value())
            m_aJustConnected.insert(key, true);
        if (!there)
            m_aJustConnected.remove(key);
        present.insert(key, there);
    }
    m_aLocationPresent = present;
}

bool CBackupContainer::isHaveToBuildScheduledBackups(const QDateTime& now) const {
    if (!m_bScheduleEnabled)
        return false;
    int weekDay = 0, monthDay = 0, hour = 0, minute = 0;
    if (!CBackup::splitScheduleDate(now, weekDay, monthDay, hour, minute))
        return false;
    // A backup whose volume is not mounted waits: starting the application
    // would not build it.
    for (const auto& backup : m_aBackups) {
        if (backup->isTimeToBackup(now, monthDay, weekDay, hour, minute) && !backup->isWaitingForArchiveFolder())
            return true;
    }
    return false;
}
