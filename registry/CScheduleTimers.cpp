/*
 * Runs two independent repeating timers on the event loop. The schedule tick asks the registry to
 * build what is due and goes on until stopSchedule(); the idle tick waits for work to end, reports
 * it once and stops itself. The window may be null: the messages here are then left out, while the
 * ticks still do their work.
 */
#include "registry/CScheduleTimers.h"

#include "platform/CStrings.h"
#include "platform/IMainWndStatus.h"
#include "registry/CBackupContainer.h"

CScheduleTimers::CScheduleTimers(IMainWndStatus* window, QObject* parent) : QObject(parent), m_pWindow(window) {
    m_scheduleTimer.setInterval(10000);
    m_readyTimer.setInterval(30000);
    connect(&m_scheduleTimer, &QTimer::timeout, this, &CScheduleTimers::scheduleEvent);
    connect(&m_readyTimer, &QTimer::timeout, this, &CScheduleTimers::readyEvent);
}

void CScheduleTimers::setIntervals(int scheduleMs, int readyMs) {
    m_scheduleTimer.setInterval(scheduleMs);
    m_readyTimer.setInterval(readyMs);
}

void CScheduleTimers::startSchedule() {
    // The preference is read only at the start; turning it off later does not stop a running timer
    // here.
    if (!CBackupContainer::m_globalBackupContainer.m_bScheduleEnabled || m_scheduleTimer.isActive())
        return;
    m_scheduleTimer.start();
    if (m_pWindow)
        m_pWindow->appendLog(CStrings::localized("Schedule started\n"), true);
}

void CScheduleTimers::stopSchedule() {
    if (!m_scheduleTimer.isActive())
        return;
    m_scheduleTimer.stop();
    if (m_pWindow)
        m_pWindow->appendLog(CStrings::localized("Schedule stoped\n"), true);
}

void CScheduleTimers::scheduleEvent() {
    CBackupContainer::m_globalBackupContainer.buildScheduledBackups(m_pWindow);
}

void CScheduleTimers::startReady() {
    m_readyTimer.start();  // restarts a running one
}

void CScheduleTimers::stopReady() {
    m_readyTimer.stop();
}

void CScheduleTimers::readyEvent() {
    const CBackupContainer& registry = CBackupContainer::m_globalBackupContainer;
    // While a job or a tar task remains, the timer keeps running and the test is repeated at the
    // next tick.
    if (registry.m_nProcessingMode != 0 || CBackup::isAnyTarTaskPending())
        return;
    stopReady();
    if (m_pWindow)
        m_pWindow->showInfoStatus(CStrings::localized("Ready"), false);
}
