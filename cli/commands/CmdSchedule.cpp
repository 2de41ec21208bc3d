// kastell schedule: the application's schedule check in the foreground.
#include <QCoreApplication>
#include <QHash>
#include <QTimer>

#include "cli/CCliSignals.h"
#include "cli/CCliStatus.h"
#include "cli/CliSupport.h"
#include "cli/commands/Commands.h"
#include "platform/CMountWatcher.h"
#include "registry/CBackupContainer.h"
#include "registry/CScheduleTimers.h"

namespace Cli {

int cmdSchedule(const QStringList& args) {
    CommandLine line(QStringLiteral("schedule"), QStringLiteral("[--once]"),
                     QStringLiteral("Every 10 seconds builds the scheduled backups that are due, as the\n"
                                    "application does, until interrupted. With --once: one check, waiting\n"
                                    "for its builds, then prints the number of backups it built.\n"
                                    "A due backup whose volume is not mounted waits without asking, and is\n"
                                    "built as soon as the volume is mounted.\n"
                                    "Nothing runs while \"ScheduleEnabled\" is off in the preferences."));
    line.addOption(QStringLiteral("once"), QStringLiteral("Check once and wait for the builds."));
    if (!line.parse(args, 0, 0))
        return line.exitCode();
    loadRegistry();
    CBackupContainer& registry = CBackupContainer::m_globalBackupContainer;
    if (!registry.m_bScheduleEnabled)
        return error(QStringLiteral("scheduling is switched off in the preferences (ScheduleEnabled)."));
    CCliStatus& st = status();
    st.setTotalsProvider([] { return CTarProgress::runningTotals(false); });
    // Its saves record builds: what another program saved meanwhile stays.
    CBackup::m_pSaveConflictHandler = [](CBackup&, const QString&) { return CBackup::takeSaved; };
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
    bool tickOk = false;
    const int tickMs = qEnvironmentVariableIntValue("VK_SCHEDULE_TICK_MS", &tickOk);
    if (tickOk && tickMs > 0)
        timers.setIntervals(tickMs, 30000);
    timers.startSchedule();
    // The first check at once, not a tick later.
    QTimer::singleShot(0, &timers, &CScheduleTimers::scheduleEvent);
    // A backup that waits for its volume is built as soon as the volume is
    // mounted.
    CMountWatcher mounts;
    QObject::connect(&mounts, &CMountWatcher::mountsChanged,
                     [] { CBackupContainer::m_globalBackupContainer.volumesChanged(); });
    // What a build recorded (its archive, the last-built date) goes into
    // the backups folder once the queue has ended, so that the next start
    // knows it. Each build is saved once: a save that fails is reported
    // once, not at every turn.
    QHash<const CBackup*, QDateTime> saved;
    for (const auto& backup : registry.m_aBackups)
        saved.insert(backup.get(), backup->m_pLastBuiltDate);
    auto saveBuilt = [&registry, &saved] {
        if (registry.m_nProcessingMode != 0 || CBackup::isAnyTarTaskPending())
            return;
        const std::vector<CObjPointer<CBackup>> backups = registry.m_aBackups;
        for (const auto& backup : backups) {
            if (saved.value(backup.get()) == backup->m_pLastBuiltDate)
                continue;
            saved.insert(backup.get(), backup->m_pLastBuiltDate);
            if (backup->m_bModified)
                save(backup);
        }
    };
    QTimer saver;
    QObject::connect(&saver, &QTimer::timeout, saveBuilt);
    saver.start(1000);
    const int rc = QCoreApplication::exec();
    saveBuilt();
    return rc;
}

}  // namespace Cli
