// kastell add, include and exclude: the top-level items of a backup and
// the user's choice for any item.
#include "cli/CliSupport.h"
#include "cli/commands/Commands.h"
#include "core/CBackupItem.h"
#include "registry/CBackupContainer.h"

namespace Cli {

// Adds top-level items to a backup or switches items on and off, then saves it. Each command
// checks all its arguments before it changes the first item, so a wrong one leaves the backup as
// it was. Include and exclude share one function and differ only in the value they pass for the
// user's choice.
std::optional<QStringList> existingPaths(const QStringList& args);
bool namesClash(const CBackup* backup, const QStringList& paths);

int cmdAdd(const QStringList& args) {
    CommandLine line(QStringLiteral("add"), QStringLiteral("NAME PATH..."),
                     QStringLiteral("Adds files and folders to the backup as top-level items."));
    if (!line.parse(args, 2, -1))
        return line.exitCode();
    // The first argument is the backup's name, so the paths start at the second. They are checked
    // before the backup is loaded.
    const std::optional<QStringList> paths = existingPaths(line.positional().mid(1));
    if (!paths)
        return exitFailed;
    CObjPointer<CBackup> backup = loadNamedBackup(line);
    // The order matters: the null test keeps namesClash from being given a backup that was not
    // loaded.
    if (!backup || namesClash(backup.get(), *paths))
        return exitFailed;
    for (const QString& path : *paths)
        backup->addItemFromDisk(path);
    return save(backup) ? exitOk : exitFailed;
}

namespace {

int switchItems(const QString& command, const QStringList& args, bool include) {
    CommandLine line(command, QStringLiteral("NAME MEMBER..."),
                     QStringLiteral("Switches items %1 by their stored path: a top-level item by its name,\n"
                                    "any other item by its path from there (\"Documents/notes/a.txt\");\n"
                                    "an absolute path below a top-level item works too.")
                         .arg(include ? QStringLiteral("on") : QStringLiteral("off")));
    if (!line.parse(args, 2, -1))
        return line.exitCode();
    CObjPointer<CBackup> backup = loadNamedBackup(line);
    if (!backup)
        return exitFailed;
    std::vector<CObjPointer<CBackupItem>> items;
    // Finds all the members before switching one: with a known "a.txt" and an unknown "b.txt" the
    // command ends here and a.txt keeps its setting.
    for (const QString& member : line.positional().mid(1)) {
        CObjPointer<CBackupItem> item = findMember(*backup, member);
        if (!item)
            return error(QStringLiteral("the backup \"%1\" has no item \"%2\".").arg(backup->m_sName, member));
        items.push_back(item);
    }
    for (const auto& item : items)
        item->setIncludeByUser(include);
    // Marks the change by hand ahead of the save.
    backup->m_bModified = true;
    return save(backup) ? exitOk : exitFailed;
}

}  // namespace

int cmdInclude(const QStringList& args) {
    return switchItems(QStringLiteral("include"), args, true);
}

int cmdExclude(const QStringList& args) {
    return switchItems(QStringLiteral("exclude"), args, false);
}

}  // namespace Cli
