// kastell restore: the whole backup or some members, to their places or
// into a folder, through the registry's task queue.
#include <QDir>
#include <QFileInfo>

#include "cli/CCliSignals.h"
#include "cli/CCliStatus.h"
#include "cli/CTerminalAlerts.h"
#include "cli/commands/ArchiveChoice.h"
#include "cli/commands/Commands.h"
#include "core/CBackupItem.h"
#include "core/CSalvageRestore.h"
#include "registry/CBackupContainer.h"

namespace Cli {

int cmdRestore(const QStringList& args) {
    CommandLine line(
        QStringLiteral("restore"),
        QStringLiteral("NAME [--archive FILE | --all-incremental] [--to DIR] [--yes] [--salvage] [MEMBER...]"),
        QStringLiteral(
            "Restores the backup from its archive (the selected one, the newest of its method, or for an\n"
            "incremental backup all incremental archives, oldest first): the whole backup, or the named\n"
            "members (a top-level item's name, a member path like \"Documents/notes/a.txt\", or an\n"
            "absolute path below a top-level item), to their places or into DIR.\n"
            "Files may be replaced: unless DIR is empty, the restore asks first. When standard input is a\n"
            "terminal the questions are asked there; otherwise the safe answer is taken (\"Cancel\" for the\n"
            "restore warning, \"Abort\" for a missing archive, \"Cancel\" for a volume that is not mounted).\n"
            "--yes answers \"Continue\" to the restore warning and to a missing volume, \"Retry\" to a\n"
            "missing archive, and \"Skip\" (missing archive) or \"Cancel\" (volume) when it is asked again."));
    addArchiveOptions(line);
    line.addOption(QStringLiteral("to"), QStringLiteral("Restore into this folder instead of the places of origin."),
                   QStringLiteral("DIR"));
    line.addOption(QStringLiteral("yes"), QStringLiteral("Answer the questions as described above."));
    line.addOption(QStringLiteral("salvage"),
                   QStringLiteral("From a damaged archive, restore what tar can still read into DIR (--to, an empty\n"
                                  "folder), then list the recorded files that were not restored or arrived with\n"
                                  "another size (exit status 1 when any is listed or the archive was damaged)."));
    addWaitOption(line);
    if (!line.parse(args, 1, -1))
        return line.exitCode();
    QString folder;
    if (line.isSet(QStringLiteral("to"))) {
        const QFileInfo target(line.value(QStringLiteral("to")));
        if (!target.isDir())
            return error(QStringLiteral("\"%1\" is not a folder.").arg(line.value(QStringLiteral("to"))));
        folder = QDir::cleanPath(target.absoluteFilePath());
    }
    const bool salvage = line.isSet(QStringLiteral("salvage"));
    if (salvage && (folder.isNull() || line.positional().size() > 1))
        return error(QStringLiteral("--salvage restores the whole backup into an empty folder given with --to."));
    if (salvage && !QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        return error(QStringLiteral("--salvage needs an empty folder: \"%1\" is not empty.").arg(folder));
    CObjPointer<CBackup> backup = loadNamedBackup(line);
    if (!backup)
        return exitFailed;
    if (const int rc = lockBackups({backup}, line.isSet(QStringLiteral("wait"))); rc != exitOk)
        return rc;
    if (!applyArchiveChoice(line, *backup))
        return exitFailed;
    if (!backup->m_pLastBuiltDate.isValid())
        return error(QStringLiteral("the backup \"%1\" has not been built yet.").arg(backup->m_sName));

    // The list of tar names, as the contents browser makes it: member
    // names, each after "-C" and its top-level item's folder when restoring
    // to the places of origin.
    std::optional<QStringList> files;
    const QStringList members = line.positional().mid(1);
    if (!members.isEmpty()) {
        files = QStringList();
        for (const QString& member : members) {
            const QString path = memberPath(*backup, member);
            if (path.isEmpty())
                return error(QStringLiteral("the backup \"%1\" has no item \"%2\".").arg(backup->m_sName, member));
            if (folder.isNull()) {
                const QString top = path.section(QLatin1Char('/'), 0, 0);
                for (const auto& item : backup->m_aItems) {
                    if (item->getName().compare(top, Qt::CaseInsensitive) == 0) {
                        files->append(QStringLiteral("-C"));
                        files->append(QFileInfo(item->getAbsolutePath()).path());
                        break;
                    }
                }
            }
            files->append(path);
        }
    }

    alerts().setYes(line.isSet(QStringLiteral("yes")));
    selectOnly(backup);
    CBackupContainer& registry = CBackupContainer::m_globalBackupContainer;
    CCliStatus& st = status();
    st.setTotalsProvider([] { return CTarProgress::runningTotals(true); });
    st.resetOutcomes();
    CCliSignals::guard();
    CSalvageRestore::setActive(salvage);
    registry.restoreSelectedBackups(&st, folder, files);
    waitUntilIdle();
    if (salvage) {
        CSalvageRestore::setActive(false);
        st.finishProgress();
        const CSalvageRestore::Report report = CSalvageRestore::compare(*backup, folder);
        for (const QString& member : report.m_aMissing)
            out(QStringLiteral("not restored\t") + member);
        for (const QString& member : report.m_aSuspect)
            out(QStringLiteral("may be damaged\t") + member);
        saveModified();
        if (CSalvageRestore::damageSeen())
            error(
                QStringLiteral("the archive was not the file written at the build: the files restored from it may "
                               "hold damaged bytes even where their size is right."));
        const bool damaged = CSalvageRestore::damageSeen() || st.outcomes().warnings + st.outcomes().failed > 0;
        return report.m_aMissing.isEmpty() && report.m_aSuspect.isEmpty() && !damaged ? exitOk : exitWarnings;
    }
    registry.m_pMainWnd = &st;
    printProblemFiles({backup}, true);
    const bool saved = saveModified();
    const int rc = st.exitCode(1);
    if (rc == exitFailed) {
        if (st.outcomes().terminated)
            return error(QStringLiteral("the restore was terminated."));
        if (st.outcomes().succeeded + st.outcomes().warnings + st.outcomes().failed == 0)
            return error(QStringLiteral("nothing was restored (cancelled, or no archive to restore from)."));
        return error(QStringLiteral("the restore failed."));
    }
    return saved ? rc : exitFailed;
}

}  // namespace Cli
