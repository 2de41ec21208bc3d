// kastell restore: the whole backup or some members, to their places or
// into a folder, through the registry's task queue.
#include <QDir>
#include <QFileInfo>

#include "cli/CCliSignals.h"
#include "cli/CCliStatus.h"
#include "cli/CTerminalAlerts.h"
#include "cli/commands/ArchiveChoice.h"
#include "cli/commands/Commands.h"
#include "core/CArchivePrefetch.h"
#include "core/CArchiveSeal.h"
#include "core/CBackupItem.h"
#include "core/CSalvageRestore.h"
#include "platform/CPath.h"
#include "registry/CBackupContainer.h"

namespace Cli {

namespace {

// The archive --as-of names: a recorded incremental archive (its file name
// or path), else the last one built at or before a local date
// ("YYYY-MM-DD", to the end of that day) or time ("YYYY-MM-DD HH:MM", to
// the end of that minute). None after an error message.
QString asOfArchive(const CBackup& backup, const QString& value) {
    if (backup.m_nMethod != methodIncremental) {
        error(QStringLiteral("--as-of needs an incremental backup; \"%1\" is %2.")
                  .arg(backup.m_sName, methodName(backup.m_nMethod)));
        return {};
    }
    const QString name = CPath::lastComponent(value.trimmed());
    for (const QString& recorded : backup.m_aArchiveNames) {
        if (recorded.compare(name, Qt::CaseInsensitive) == 0 && recorded.startsWith(QLatin1String("incr")))
            return recorded;
    }
    QDateTime until;
    const QString text = value.simplified();
    const QDate day = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (day.isValid()) {
        until = QDateTime(day, QTime(23, 59, 59));
    } else {
        const QDateTime minute = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm"));
        if (minute.isValid())
            until = minute.addSecs(59);
    }
    if (!until.isValid()) {
        error(QStringLiteral("the backup \"%1\" has no incremental archive \"%2\", and it is no date "
                             "(YYYY-MM-DD or \"YYYY-MM-DD HH:MM\").")
                  .arg(backup.m_sName, value));
        return {};
    }
    const QString found = backup.incrementalArchiveAsOf(until);
    if (found.isEmpty())
        error(QStringLiteral("the backup \"%1\" has no incremental archive built at or before %2.")
                  .arg(backup.m_sName, value));
    return found;
}

// The archives the restore will check against their seals are hashed while
// the backups load: the check then waits only for what is left. What is
// read here is the definition of the binary info file in the backups
// folder; should the copy beside the archives win, or the choice differ,
// the check reads the archives itself (CArchivePrefetch answers only for
// the file it hashed).
void prefetchArchives(const CommandLine& line) {
    if (line.isSet(QStringLiteral("as-of")))
        return;
    CBackupContainer& registry = CBackupContainer::m_globalBackupContainer;
    registry.loadPreferences();
    CObjPointer<CBackup> probe = registry.peekDefinition(line.positional().at(0));
    if (!probe || !applyArchiveChoice(line, *probe, true))
        return;
    const QString folder = probe->getAbsolutePathName(true, false);
    if (!folder.startsWith(QLatin1Char('/')))
        return;
    // Every file of each archive that has a seal: its volumes, then its
    // companion, as the check reads them.
    QStringList paths;
    for (const QString& name : probe->archivesToRestore()) {
        if (const CArchiveSeals* seals = probe->archiveSeals(name)) {
            for (const CArchiveSeal& seal : seals->m_aFiles)
                paths.append(CPath::join(folder, seal.m_sFile));
        }
    }
    if (!paths.isEmpty())
        CArchivePrefetch::start(paths);
}

}  // namespace

int cmdRestore(const QStringList& args) {
    CommandLine line(
        QStringLiteral("restore"),
        QStringLiteral("NAME [--archive FILE | --all-incremental | --as-of ARCHIVE|DATE] [--to DIR] [--yes] "
                       "[--salvage] [MEMBER...]"),
        QStringLiteral(
            "Restores the backup from its archive (the selected one, the newest of its method, or for an\n"
            "incremental backup all incremental archives, oldest first): the whole backup, or the named\n"
            "members (a top-level item's name, a member path like \"Documents/notes/a.txt\", or an\n"
            "absolute path below a top-level item), to their places or into DIR.\n"
            "--as-of restores an incremental backup as it was when that archive was built (an archive's\n"
            "file name, or a local date \"YYYY-MM-DD\" or time \"YYYY-MM-DD HH:MM\": the last archive built\n"
            "then or before): the chain's archives up to it, without the files deleted by then. Nothing\n"
            "is deleted from the disk.\n"
            "Files may be replaced: unless DIR is empty, the restore asks first. When standard input is a\n"
            "terminal the questions are asked there; otherwise the safe answer is taken (\"Cancel\" for the\n"
            "restore warning, \"Abort\" for a missing archive, \"Cancel\" for a volume that is not mounted).\n"
            "--yes answers \"Continue\" to the restore warning and to a missing volume, \"Retry\" to a\n"
            "missing archive, and \"Skip\" (missing archive) or \"Cancel\" (volume) when it is asked again."));
    addArchiveOptions(line);
    line.addOption(QStringLiteral("as-of"),
                   QStringLiteral("Restore an incremental backup as it was at this archive's build (a file name, "
                                  "YYYY-MM-DD or \"YYYY-MM-DD HH:MM\")."),
                   QStringLiteral("ARCHIVE|DATE"));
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
    prefetchArchives(line);
    // Whatever way the command ends, the hashing thread ends before it.
    const struct PrefetchEnd {
        ~PrefetchEnd() { CArchivePrefetch::clear(); }
    } prefetchEnd;
    CObjPointer<CBackup> backup = loadNamedBackup(line);
    if (!backup)
        return exitFailed;
    if (const int rc = lockBackups({backup}, line.isSet(QStringLiteral("wait"))); rc != exitOk)
        return rc;
    if (!applyArchiveChoice(line, *backup))
        return exitFailed;
    if (line.isSet(QStringLiteral("as-of"))) {
        if (line.isSet(QStringLiteral("archive")) || line.isSet(QStringLiteral("all-incremental")))
            return error(QStringLiteral("--as-of excludes --archive and --all-incremental."));
        backup->m_sRestoreAsOf = asOfArchive(*backup, line.value(QStringLiteral("as-of")));
        if (backup->m_sRestoreAsOf.isEmpty())
            return exitFailed;
    }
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
    // The checks are done: what was hashed for nothing goes, before tar reads.
    CArchivePrefetch::clear();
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
