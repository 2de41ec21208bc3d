// kastell list: one line per backup of the registry, in its order.
#include <cstdio>

#include "cli/CliSupport.h"
#include "cli/commands/Commands.h"
#include "registry/CBackupContainer.h"

namespace Cli {

// Prints the registry's backups as tab-separated lines and merges the damaged info files into them
// by name. The registry is loaded first, and a problem with the folder ends the command before any
// line is printed. The reasons and recovery hints for damaged files follow on standard error once
// the list is complete.
QString scheduleText(const CBackup& backup) {
    if (!backup.m_bScheduled)
        return QStringLiteral("off");
    const QString time = QStringLiteral("%1:%2")
                             .arg(backup.m_nTimeHH, 2, 10, QLatin1Char('0'))
                             .arg(backup.m_nTimeMM, 2, 10, QLatin1Char('0'));
    switch (backup.m_nIntervalType) {
    case intervalWeekly:
        return QStringLiteral("weekly %1 day %2").arg(time).arg(backup.m_nWeekDay);
    case intervalMonthly:
        return QStringLiteral("monthly %1 day %2").arg(time).arg(backup.m_nMonthDay);
    default:
        return QStringLiteral("%1 %2").arg(intervalName(backup.m_nIntervalType), time);
    }
}

int cmdList(const QStringList& args) {
    CommandLine line(QStringLiteral("list"), QString(),
                     QStringLiteral("Lists the backups, one a line, fields separated by tabs:\n"
                                    "name, method, location, schedule, last built.\n"
                                    "An info file that cannot be read is listed as \"NAME<tab>damaged<tab>REASON\",\n"
                                    "with how to recover it on standard error: exit status 1. A backups folder\n"
                                    "that cannot be read is an error (exit status 2)."));
    if (!line.parse(args, 0, 0))
        return line.exitCode();
    loadRegistryDefinitions();
    const CBackupContainer& registry = CBackupContainer::m_globalBackupContainer;
    if (!registry.backupsFolderProblem().isEmpty())
        return error(registry.backupsFolderProblem());
    // Every info file of the folder, readable or not, in name order.
    const auto& damaged = registry.damagedInfoFiles();
    // Shared by the calls of the lambda below and only moves forward, so each damaged file is
    // printed once. With backups a and c and damaged files b and d, the lines come out as a, b, c,
    // d.
    auto next = damaged.begin();
    auto printDamagedBefore = [&](const QString* name) {
        // A null name means no limit and prints what is left. The merge needs the damaged files
        // and the backups both in ascending order, ignoring case.
        for (; next != damaged.end() && (!name || next->m_sName.compare(*name, Qt::CaseInsensitive) < 0); ++next)
            out(QStringList{CBackup::cleanedName(next->m_sName), QStringLiteral("damaged"), next->m_sReason}.join(
                QLatin1Char('\t')));
    };
    for (const auto& backup : registry.m_aBackups) {
        printDamagedBefore(&backup->m_sName);
        out(QStringList{backup->m_sName, methodName(backup->m_nMethod),
                        backup->m_sDestPath.isEmpty() ? QStringLiteral("-") : backup->m_sDestPath,
                        scheduleText(*backup), formatDate(backup->m_pLastBuiltDate)}
                .join(QLatin1Char('\t')));
    }
    // Damaged files that sort after the last backup, or all of them when there is no readable
    // backup.
    printDamagedBefore(nullptr);
    // Standard output may be buffered while standard error is not; without the flush the messages
    // could show up ahead of the list on a terminal or in a shared log.
    std::fflush(stdout);
    for (const CDamagedInfoFile& file : damaged)
        error(file.message());
    return damaged.empty() ? exitOk : exitWarnings;
}

}  // namespace Cli
