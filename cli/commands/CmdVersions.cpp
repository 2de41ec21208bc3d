// kastell versions and kastell find: the versions of one file across the
// archives of a backup, and the names found in any of its archives, newest
// archive first. Exit status 0 with something found, 1 with nothing, 2 on
// an error.
#include <QDir>
#include <QFileInfo>

#include "cli/CliSupport.h"
#include "cli/commands/Commands.h"
#include "core/CArchiveFinder.h"
#include "core/CBackup.h"
#include "core/serialize.h"
#include "registry/CBackupContainer.h"

namespace Cli {

namespace {

constexpr int exitNothingFound = 1;

// One result line: archive date and kind, archive file name, size ("--" for
// a folder), the file's date in the archive, whether it differs from the
// file on disk now, and the path.
QString hitLine(const CArchiveHit& hit) {
    const QStringList fields{
        CBackup::archiveDisplayText(hit.m_sArchive),
        hit.m_sArchive,
        hit.m_bDirectory ? QStringLiteral("--") : QString::number(hit.m_nSize),
        hit.m_pModificationDate.isValid() ? formatInfoFileDate(hit.m_pModificationDate).left(19) : QStringLiteral("-"),
        hit.m_bDiffersFromDisk ? QStringLiteral("differs") : QStringLiteral("same"),
        hit.m_sPath};
    return fields.join(QLatin1Char('\t'));
}

// Reports the archives that could not be listed, saves what the listings
// taught the tree and prints the hits; answers the exit status.
int report(CArchiveFinder& finder, const CObjPointer<CBackup>& backup, const std::vector<CArchiveHit>& hits) {
    for (const QString& problem : finder.m_aErrors)
        error(problem);
    if (!finder.m_aListed.isEmpty() && !save(backup))
        return exitFailed;
    for (const CArchiveHit& hit : hits)
        out(hitLine(hit));
    if (hits.empty() && !finder.m_aErrors.isEmpty())
        return exitFailed;
    return hits.empty() ? exitNothingFound : exitOk;
}

// The backup of the command's first argument, locked for the command; none
// with the exit status in rc.
CObjPointer<CBackup> lockedBackup(const CommandLine& line, int& rc) {
    CObjPointer<CBackup> backup = loadNamedBackup(line);
    rc = backup ? lockBackups({backup}, line.isSet(QStringLiteral("wait"))) : int(exitFailed);
    return rc == exitOk ? backup : CObjPointer<CBackup>();
}

// The path as the backup knows it: a path on disk (absolute, or relative
// to the working folder when it is there) inside a top-level item, else a
// member name as given.
QString memberOfArgument(const CArchiveFinder& finder, const QString& argument) {
    if (argument.startsWith(QLatin1Char('/')))
        return finder.memberNameOf(QDir::cleanPath(argument));
    const QFileInfo here(argument);
    if (here.exists() || here.isSymLink()) {
        const QString member = finder.memberNameOf(QDir::cleanPath(here.absoluteFilePath()));
        if (!member.isEmpty())
            return member;
    }
    return QDir::cleanPath(argument);
}

}  // namespace

int cmdVersions(const QStringList& args) {
    CommandLine line(QStringLiteral("versions"), QStringLiteral("NAME PATH"),
                     QStringLiteral("Lists every archive of the backup that holds PATH (a path on disk inside the\n"
                                    "backup, or a member name such as \"Tree/sub/a.txt\"), newest first, one a\n"
                                    "line, fields separated by tabs: the archive's kind and date, its file name,\n"
                                    "the size, the file's date in the archive, \"differs\" or \"same\" against the\n"
                                    "file on disk now, and the path. Archives the info file does not describe\n"
                                    "(imported ones) are read with tar once. Restore one with\n"
                                    "\"kastell restore NAME MEMBER --archive ARCHIVE --to DIR\".\n"
                                    "Exit status 0 with versions, 1 with none, 2 on an error."));
    addWaitOption(line);
    if (!line.parse(args, 2, 2))
        return line.exitCode();
    int rc = exitOk;
    CObjPointer<CBackup> backup = lockedBackup(line, rc);
    if (!backup)
        return rc;
    CArchiveFinder finder(*backup);
    const QString argument = line.positional().at(1);
    const QString member = memberOfArgument(finder, argument);
    if (member.isEmpty())
        return error(
            QStringLiteral("\"%1\" lies in no folder or file of the backup \"%2\".").arg(argument, backup->m_sName));
    return report(finder, backup, finder.versionsOf(member));
}

int cmdFind(const QStringList& args) {
    CommandLine line(QStringLiteral("find"), QStringLiteral("NAME PATTERN"),
                     QStringLiteral("Finds names in every archive of the backup, newest archive first: with \"*\"\n"
                                    "or \"?\" the whole name matches PATTERN (\"IMG_00?.jpg\", \"*.odt\"), otherwise\n"
                                    "the name holds it; letter case is ignored. One line per match and archive,\n"
                                    "fields separated by tabs as in \"kastell versions\". Exit status 0 with\n"
                                    "matches, 1 with none, 2 on an error."));
    addWaitOption(line);
    if (!line.parse(args, 2, 2))
        return line.exitCode();
    const QString pattern = line.positional().at(1).trimmed();
    if (pattern.isEmpty())
        return error(QStringLiteral("the pattern is empty."));
    int rc = exitOk;
    CObjPointer<CBackup> backup = lockedBackup(line, rc);
    if (!backup)
        return rc;
    CArchiveFinder finder(*backup);
    return report(finder, backup, finder.find(pattern));
}

}  // namespace Cli
