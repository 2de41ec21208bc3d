// kastell schedule: the application's schedule check in the foreground.
#include <QCoreApplication>

#include "cli/CCliSignals.h"
#include "cli/CCliStatus.h"
#include "cli/CliSupport.h"
#include "cli/commands/Commands.h"
#include "registry/CBackupContainer.h"
#include "registry/CScheduleTimers.h"

namespace Cli {

CCliStatus::Totals runningTotals(bool inArchiveOnly);

int cmdSchedule(const QStringList& args) {
    CommandLine line(QStringLiteral("schedule"), QStringLiteral("[--once]"),
                     QStringLiteral("Every 10 seconds builds the scheduled backups that are due, as the\n"
                                    "application does, until interrupted. With --once: one check, waiting\n"
                                    "for its builds, then prints the number of backups it built.\n"
                                    "Nothing runs while \"ScheduleEnabled\" is off in the preferences."));
    line.addOption(QStringLiteral("once"), QStringLiteral("Check once and wait for the builds."));
    if (!line.parse(args, 0, 0))
        return line.exitCode();
    loadRegistry();
    CBackupContainer& registry = CBackupContainer::m_globalBackupContainer;
    if (!registry.m_bScheduleEnabled)
        return error(QStringLiteral("scheduling is switched off in the preferences (ScheduleEnabled)."));
    CCliStatus& st = status();
    st.setTotalsProvider([] { return runningTotals(false); });
    CCliSignals::guard();
    if (line.isSet(QStringLiteral("once"))) {
        st.resetOutcomes();
        const int queued = registry.buildScheduledBackups(&st);
        waitUntilIdle();
        registry.m_pMainWnd = &st;
        const bool saved = saveModified();
        out(QString::number(queued));
        if (!saved)
            return exitFailed;
        return queued == 0 ? exitOk : st.exitCode(queued);
    }
    CScheduleTimers timers(&st);
    timers.startSchedule();
    return QCoreApplication::exec();
}

}  // namespace Cli
