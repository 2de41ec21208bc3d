// kastell list: one line per backup of the registry, in its order.
#include "cli/CliSupport.h"
#include "cli/commands/Commands.h"
#include "registry/CBackupContainer.h"

namespace Cli {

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
                                    "name, method, location, schedule, last built."));
    if (!line.parse(args, 0, 0))
        return line.exitCode();
    loadRegistryDefinitions();
    for (const auto& backup : CBackupContainer::m_globalBackupContainer.m_aBackups) {
        out(QStringList{backup->m_sName, methodName(backup->m_nMethod),
                        backup->m_sDestPath.isEmpty() ? QStringLiteral("-") : backup->m_sDestPath,
                        scheduleText(*backup), formatDate(backup->m_pLastBuiltDate)}
                .join(QLatin1Char('\t')));
    }
    return exitOk;
}

}  // namespace Cli
