// kastell contents: the backup's tree as the archives describe it, and
// what is on disk now.
#include "cli/CCliStatus.h"
#include "cli/commands/ArchiveChoice.h"
#include "cli/commands/Commands.h"
#include "core/CBackupItem.h"
#include "core/serialize.h"
#include "platform/CPath.h"
#include "registry/CBackupContainer.h"

namespace Cli {

// Brings what is on disk and what the archives hold together in the backup's item tree, saves the
// backup and prints the tree. The archive options are declared before the command line is parsed
// and applied once the backup is loaded and locked, ahead of the refresh that reads the selected
// archive. The listing has to end before the save, and the save has to succeed before the first
// line is printed.
void addArchiveOptions(CommandLine& line) {
    line.addOption(QStringLiteral("archive"), QStringLiteral("Read this archive (its file name or path)."),
                   QStringLiteral("FILE"));
    line.addOption(QStringLiteral("all-incremental"),
                   QStringLiteral("Read every incremental archive, oldest first (incremental backups)."));
}

// With neither option it returns true and leaves the backup's selected archive as it was. The
// selection is set only after the checks have passed, so a refused choice leaves it unchanged as
// well.
bool applyArchiveChoice(const CommandLine& line, CBackup& backup, bool quiet) {
    const bool one = line.isSet(QStringLiteral("archive"));
    const bool all = line.isSet(QStringLiteral("all-incremental"));
    if (one && all) {
        if (!quiet)
            error(QStringLiteral("--archive and --all-incremental exclude each other."));
        return false;
    }
    if (all) {
        if (backup.m_nMethod != methodIncremental) {
            if (!quiet)
                error(QStringLiteral("--all-incremental needs an incremental backup; \"%1\" is %2.")
                          .arg(backup.m_sName, methodName(backup.m_nMethod)));
            return false;
        }
        // The selection becomes a fixed text that starts with a dot, in place of a name out of
        // m_aArchiveNames.
        backup.setSelectedArchive(QLatin1Char('.') + QStringLiteral("All incremental archives"));
        return true;
    }
    if (one) {
        // Only the file name counts: /mnt/b/x.tgz is looked up as x.tgz, and the folder that was
        // typed is not compared with the backup's own.
        const QString name = CPath::lastComponent(line.value(QStringLiteral("archive")));
        for (const QString& recorded : backup.m_aArchiveNames) {
            if (recorded.compare(name, Qt::CaseInsensitive) == 0) {
                // Stores the recorded spelling, not the typed one, as the two may differ in case.
                backup.setSelectedArchive(recorded);
                return true;
            }
        }
        if (!quiet)
            error(QStringLiteral("the backup \"%1\" has no archive \"%2\" (see \"kastell archives %1\").")
                      .arg(backup.m_sName, name));
        return false;
    }
    return true;
}

namespace {

QString location(const CBackupItem& item) {
    switch (item.location()) {
    case CBackupItem::locationBoth:
        return QStringLiteral("both");
    case CBackupItem::locationInArchive:
        return QStringLiteral("archive");
    case CBackupItem::locationOnDisk:
        return QStringLiteral("disk");
    case CBackupItem::locationNowhere:
        // Leaves the switch for the dash below. Without a default label, compilers that check enum
        // switches can point out a location added later.
        break;
    }
    return QStringLiteral("-");
}

// Walks the tree depth first, each item ahead of its children, with a stack of its own instead of
// recursion, so deep folders do not use up the call stack. The pointers are borrowed from the
// tree, which must not change during the walk.
void printTree(const CBackup& backup) {
    std::vector<CBackupItem*> stack;
    // Pushed in reverse because the last one in comes out first. With A (holding a1 and a2) and B
    // at the top, the stack is B, A; A is printed and a2, a1 are pushed, so the output runs A, a1,
    // a2, B.
    for (auto it = backup.m_aItems.rbegin(); it != backup.m_aItems.rend(); ++it)
        stack.push_back(it->get());
    while (!stack.empty()) {
        CBackupItem* item = stack.back();
        stack.pop_back();
        // An item without a parent is printed with its absolute path, one below it with its stored
        // path.
        const bool top = !item->getParent();
        // Local time to the second: the info files' date form without its
        // offset (a line per item: QDateTime's formatting costs several
        // conversions each).
        const QString date = item->m_pModificationDate.isValid()
                                 ? formatInfoFileDate(item->m_pModificationDate).left(19)
                                 : QStringLiteral("-");
        out(QStringList{location(*item), date, QString::number(item->m_nSize),
                        item->isIncluded() ? QStringLiteral("included") : QStringLiteral("excluded"),
                        top ? item->getAbsolutePath() : item->m_sPath}
                .join(QLatin1Char('\t')));
        for (auto it = item->m_aItems.rbegin(); it != item->m_aItems.rend(); ++it)
            stack.push_back(it->get());
    }
}

}  // namespace

int cmdContents(const QStringList& args) {
    CommandLine line(QStringLiteral("contents"), QStringLiteral("NAME [--archive FILE | --all-incremental]"),
                     QStringLiteral("Lists the backup's archive (the selected one, the newest of its method, or\n"
                                    "all incremental ones) into its tree and prints the tree, one item a line,\n"
                                    "fields separated by tabs: where it is (archive, disk, both), modification\n"
                                    "date, size, included or excluded, and its path (absolute for a top-level\n"
                                    "item, else its member name). --archive also becomes the selected archive."));
    addArchiveOptions(line);
    addWaitOption(line);
    if (!line.parse(args, 1, 1))
        return line.exitCode();
    CObjPointer<CBackup> backup = loadNamedBackup(line);
    if (!backup)
        return exitFailed;
    if (const int rc = lockBackups({backup}, line.isSet(QStringLiteral("wait"))); rc != exitOk)
        return rc;
    // Done under the lock, since it changes the backup.
    if (!applyArchiveChoice(line, *backup))
        return exitFailed;
    selectOnly(backup);
    CCliStatus& st = status();
    // The disk's files are the estimate of what the listing will show.
    st.setTotalsProvider([] { return CTarProgress::runningTotals(false); });
    // Clears earlier outcomes so that the status returned at the end speaks for this listing
    // alone.
    st.resetOutcomes();
    // What is on disk now, as the browser shows it, then what the archives
    // hold (a listed item keeps the archive's size and date).
    backup->refreshFromDisk(backup.get(), true, false, false);
    backup->refreshFromSelectedArchive();
    // The tree is complete only when the queued work has ended; saving or printing earlier could
    // catch it half filled.
    waitUntilIdle();
    if (!save(backup))
        return exitFailed;
    printTree(*backup);
    // No build is expected here, hence 0.
    return st.exitCode(0);
}

}  // namespace Cli
