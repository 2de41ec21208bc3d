// kastell build: the named backups through the registry's task queue.
#include "cli/CCliSignals.h"
#include "cli/CCliStatus.h"
#include "cli/CliSupport.h"
#include "cli/commands/Commands.h"
#include "core/CBackupItem.h"
#include "engine/IBackup.h"
#include "registry/CBackupContainer.h"

namespace Cli {

int cmdBuild(const QStringList& args) {
    CommandLine line(QStringLiteral("build"), QStringLiteral("NAME..."),
                     QStringLiteral("Builds the backups, in the order of the backups list, one after the other,\n"
                                    "and waits until the last has ended. Exit status 0 when every build\n"
                                    "succeeded, 1 when one completed with warnings or errors, 2 when one\n"
                                    "failed, was terminated or did not start.\n"
                                    "A backup on a volume that is not mounted asks to mount it when standard\n"
                                    "input is a terminal; otherwise its build does not start."));
    if (!line.parse(args, 1, -1))
        return line.exitCode();
    loadRegistry();
    CBackupContainer& registry = CBackupContainer::m_globalBackupContainer;
    std::vector<CObjPointer<CBackup>> chosen;
    for (const QString& name : line.positional()) {
        CObjPointer<CBackup> backup = findBackup(name);
        if (!backup)
            return exitFailed;
        chosen.push_back(backup);
    }
    for (const auto& backup : registry.m_aBackups)
        backup->m_bSelected = false;
    for (const auto& backup : chosen)
        backup->m_bSelected = true;
    int expected = 0;
    for (const auto& backup : registry.m_aBackups)
        expected += backup->m_bSelected ? 1 : 0;

    std::vector<QDateTime> builtBefore;
    for (const auto& backup : chosen)
        builtBefore.push_back(backup->m_pLastBuiltDate);

    CCliStatus& st = status();
    st.setTotalsProvider([] { return CTarProgress::runningTotals(false); });
    st.resetOutcomes();
    CCliSignals::guard();
    registry.buildSelectedBackups(&st);
    waitUntilIdle();
    registry.m_pMainWnd = &st;
    // A backup that made an archive is saved with it; one that did not
    // start stays as its info file has it.
    for (size_t i = 0; i < chosen.size(); ++i) {
        if (chosen[i]->m_pLastBuiltDate != builtBefore[i] && chosen[i]->m_bModified && !save(chosen[i]))
            return exitFailed;
    }
    const int rc = st.exitCode(expected);
    if (rc == exitFailed) {
        if (st.outcomes().terminated)
            return error(QStringLiteral("the build was terminated."));
        // Why each build that did not start did not.
        for (const auto& backup : chosen) {
            if (!backup->m_sStartFailure.isEmpty())
                error(QStringLiteral("the build of \"%1\" did not start: %2").arg(backup->m_sName, backup->m_sStartFailure));
        }
        return error(QStringLiteral("not every build ended with an archive."));
    }
    return rc;
}

}  // namespace Cli
