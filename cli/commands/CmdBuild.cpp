// kastell build: the named backups through the registry's task queue.
#include "cli/CCliStatus.h"
#include "cli/CTerminalAlerts.h"
#include "cli/CliSupport.h"
#include "cli/commands/Commands.h"
#include "core/CBackupItem.h"
#include "engine/IBackup.h"
#include "registry/CBackupContainer.h"

namespace Cli {

// Runs the named backups through a build, waits for the end and turns the outcomes into the exit
// status. The order of the steps matters: names are looked up in a loaded registry, the backups
// are locked before anything touches them, and the conflict handler and the --yes answer are in
// place before the build starts. The build dates noted beforehand decide afterwards which backups
// are saved.
int cmdBuild(const QStringList& args) {
    CommandLine line(QStringLiteral("build"), QStringLiteral("NAME..."),
                     QStringLiteral("Builds the backups, in the order of the backups list, one after the other,\n"
                                    "and waits until the last has ended. Exit status 0 when every build\n"
                                    "succeeded, 1 when one completed with warnings or errors, 2 when one\n"
                                    "failed, was terminated or did not start.\n"
                                    "A backup on a volume that is not mounted asks to mount it when standard\n"
                                    "input is a terminal; otherwise its build does not start. Disc backups are\n"
                                    "built and burned by \"kastell burn\".\n"
                                    "A backup busy in another program (a build, restore, listing or burn\n"
                                    "running there) is not built: exit status 2, unless --wait is given.\n"
                                    "A backup whose folder is missing while archives are recorded in it (a\n"
                                    "disk that is not connected, a deleted folder) is not built unless --yes\n"
                                    "is given: --yes makes the folder again and builds a new whole archive there."));
    line.addOption(QStringLiteral("yes"),
                   QStringLiteral("Build a new whole archive in a backup folder that is missing."));
    addWaitOption(line);
    if (!line.parse(args, 1, -1))
        return line.exitCode();
    loadRegistry();
    // Its archives only live until they are burned.
    const auto selected = selectNamed(line.positional(), [](const CBackup& backup) {
        // A text is the reason this backup is refused, a null string lets it through. One arg()
        // call fills both %1 places of the message.
        return backup.m_nDeviceType == devDiscWriter
                   ? QStringLiteral("\"%1\" is a disc backup: \"kastell burn %1\" builds and burns it.")
                         .arg(backup.m_sName)
                   : QString();
    });
    if (!selected)
        return exitFailed;
    const std::vector<CObjPointer<CBackup>>& chosen = *selected;
    const int expected = selectedCount();
    // The status of a lock that was not obtained is handed on unchanged, and nothing has been
    // built or saved by then.
    if (const int rc = lockBackups(chosen, line.isSet(QStringLiteral("wait"))); rc != exitOk)
        return rc;
    // What another program saved meanwhile stays; the new archives join it.
    CBackup::m_pSaveConflictHandler = [](CBackup&, const QString&) { return CBackup::takeSaved; };

    alerts().setYes(line.isSet(QStringLiteral("yes")));
    // Runs parallel to chosen: entry i is the date of chosen[i] before the build, so neither list
    // may be reordered until the save loop is done.
    std::vector<QDateTime> builtBefore;
    for (const auto& backup : chosen)
        builtBefore.push_back(backup->m_pLastBuiltDate);

    CCliStatus& st = buildSelectedAndWait();
    printProblemFiles(chosen, false);
    // A backup that made an archive is saved with it; one that did not
    // start stays as its info file has it.
    for (size_t i = 0; i < chosen.size(); ++i) {
        // A changed build date is the sign that an archive was made; m_bModified alone would also
        // save a backup whose build did not start. A save that fails ends the command before the
        // build's own status is worked out.
        if (chosen[i]->m_pLastBuiltDate != builtBefore[i] && chosen[i]->m_bModified && !save(chosen[i]))
            return exitFailed;
    }
    const int rc = st.exitCode(expected);
    if (rc == exitFailed) {
        // Termination is reported on its own, ahead of the start failures.
        if (st.outcomes().terminated)
            return error(QStringLiteral("the build was terminated."));
        // Why each build that did not start did not.
        for (const auto& backup : chosen) {
            // The result of error() is ignored here so that the loop reaches each backup; the
            // status comes from the closing message below.
            if (!backup->m_sStartFailure.isEmpty())
                error(QStringLiteral("the build of \"%1\" did not start: %2")
                          .arg(backup->m_sName, backup->m_sStartFailure));
        }
        return error(QStringLiteral("not every build ended with an archive."));
    }
    return rc;
}

}  // namespace Cli
