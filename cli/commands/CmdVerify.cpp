// kastell verify: checks the recorded archives of backups against their
// seals and reads each to its end.
#include <QEventLoop>

#include "cli/CCliStatus.h"
#include "cli/CliSupport.h"
#include "cli/commands/Commands.h"
#include "registry/CBackupContainer.h"
#include "registry/CBackupVerifyRun.h"

namespace Cli {

// Chooses and locks the backups, then lets a CBackupVerifyRun work through them while an event
// loop waits. Results come back through three callbacks: a line for each checked archive, the
// progress, and the final code, which becomes the exit status.
int cmdVerify(const QStringList& args) {
    CommandLine line(
        QStringLiteral("verify"), QStringLiteral("[NAME...]"),
        QStringLiteral(
            "Verifies the recorded archives of the named backups (all backups without a name): each file\n"
            "of an archive (every volume, the resource-fork archive) is there and has the size and the\n"
            "SHA-256 written at the build, and the archive reads to its end with tar and holds the members\n"
            "the build stored. One line per archive on standard output: the backup, the archive and \"ok\",\n"
            "\"not sealed\" (built before seals existed: only read with tar), \"missing\" or \"damaged: ...\";\n"
            "then a summary line per backup.\n"
            "Exit status: 0 all archives are sound; 1 some are not sealed or their volume is not mounted;\n"
            "2 some are damaged or missing."));
    addWaitOption(line);
    if (!line.parse(args, 0, -1))
        return line.exitCode();
    loadRegistry();
    CBackupContainer& registry = CBackupContainer::m_globalBackupContainer;
    std::vector<CObjPointer<CBackup>> backups;
    const QStringList names = line.positional();
    if (names.isEmpty()) {
        backups = registry.m_aBackups;
    } else {
        // An unknown name ends the command here, before a lock is taken or an archive read.
        for (const QString& name : names) {
            CObjPointer<CBackup> backup = findBackup(name);
            if (!backup)
                return exitFailed;
            backups.push_back(backup);
        }
    }
    // Only a call without names on an empty registry gets here with an empty list, as each given
    // name has either added a backup or returned.
    if (backups.empty())
        return error(QStringLiteral("there is no backup to verify."));
    // No build or retention of another program changes the archives meanwhile.
    if (const int rc = lockBackups(backups, line.isSet(QStringLiteral("wait"))); rc != exitOk)
        return rc;

    CCliStatus& st = status();
    CBackupVerifyRun run;
    QEventLoop loop;
    int rc = exitOk;
    // The callbacks are set before start(), so none is missed if the run reports at once.
    run.m_fnArchiveChecked = [&st](const CBackup& backup, const CArchiveVerifier::Result& result) {
        st.finishProgress();
        out(backup.m_sName + QLatin1Char('\t') + result.m_sArchive + QLatin1Char('\t') +
            CArchiveVerifier::describe(result));
    };
    run.m_fnProgress = [&st](qint64 done, qint64 total) {
        // The guard avoids a division by zero while no total is known. 50 of 200 draws 25 percent.
        if (total > 0)
            st.drawPercent(QStringLiteral("Verifying"), 100.0 * double(done) / double(total), -1);
    };
    run.m_fnFinished = [&](int code) {
        rc = code;
        loop.quit();
    };
    if (!run.start(backups, &st))
        return exitFailed;
    // A run that ended inside start() has already called quit(), which has no effect on a loop not
    // yet entered. Without this check exec() would then wait for good.
    if (run.isRunning())
        loop.exec();
    st.finishProgress();
    out(CArchiveVerifier::summary(run.results()));
    return rc;
}

}  // namespace Cli
