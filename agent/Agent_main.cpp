// VelmoraKastellAgent: started at login and when the application quits; while
// the application does not run, checks every 10 seconds whether a scheduled
// backup is due, and if so starts the application hidden and quits.
#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <exception>

#include "agent/CAgent.h"
#include "agent/CAgentTracker.h"
#include "platform/CSessionLock.h"
#include "platform/CSystemLog.h"
#include "platform/CTimeZone.h"
#include "registry/CBackupContainer.h"

int main(int argc, char* argv[]) {
    CTimeZone::pinLocal();
    // The standard error it inherits may be a pipe no one reads any more
    // (the application that launched it has quit): a write there must not
    // end the agent.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    CSystemLog::open("VelmoraKastellAgent");
    CSystemLog::info(QStringLiteral("Starting..."));

    // One agent per user session: a second copy leaves at once.
    CSessionLock lock(CBackupContainer::getAgentLockName());
    if (!lock.claim()) {
        CSystemLog::info(QStringLiteral("Another agent is running."));
        CSystemLog::info(QStringLiteral("Terminating..."));
        CSystemLog::close();
        return 0;
    }

    CBackupContainer& registry = CBackupContainer::m_globalBackupContainer;
    int status = 0;
    try {
        CAgentTracker tracker(CAgent::tickMilliseconds());
        CSystemLog::info(QStringLiteral("Reading preferences..."));
        registry.loadAgentPreferences();
        if (registry.m_bScheduleEnabled && registry.m_bUseAgent && !registry.m_sAppFullPath.isEmpty()) {
            CSystemLog::info(QStringLiteral("Loading recent backups infos..."));
            registry.loadRecentScheduledBackups();
            if (!registry.m_aBackups.empty()) {
                while (CAgent::isKastellLaunched())
                    QThread::msleep(ulong(CAgent::waitMilliseconds()));
                CSystemLog::info(QStringLiteral("Main processing..."));
                QTimer::singleShot(0, &tracker, &CAgentTracker::applicationDidFinishLaunching);
                app.exec();
                // The timer quit the agent: it leaves without another line.
                CSystemLog::close();
                return 0;
            }
        }
    } catch (...) {
        CSystemLog::info(QStringLiteral("An exeption has caught!"));
        status = -1;
    }
    CSystemLog::info(QStringLiteral("Terminating..."));
    CSystemLog::close();
    return status;
}
