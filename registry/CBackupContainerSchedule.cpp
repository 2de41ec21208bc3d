// The registry's side of the schedule: which backups are due now, for the
// application's 10-second tick and for the login agent.
#include <QDateTime>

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
    int count = 0;
    for (const auto& backup : m_aBackups) {
        if (backup->isTimeToBackup(now, monthDay, weekDay, hour, minute)) {
            ++count;
            m_aProcessQueue.push_back(backup);
        }
    }
    if (count > 0 && window) {
        window->startProgressIndicator();
        processNext();
    } else {
        m_nProcessingMode = 0;
    }
    return count;
}

bool CBackupContainer::isHaveToBuildScheduledBackups(const QDateTime& now) const {
    if (!m_bScheduleEnabled)
        return false;
    int weekDay = 0, monthDay = 0, hour = 0, minute = 0;
    if (!CBackup::splitScheduleDate(now, weekDay, monthDay, hour, minute))
        return false;
    for (const auto& backup : m_aBackups) {
        if (backup->isTimeToBackup(now, monthDay, weekDay, hour, minute))
            return true;
    }
    return false;
}
