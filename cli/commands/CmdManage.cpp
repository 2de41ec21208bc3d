// kastell rename, close and revert.
#include <QFile>

#include "cli/CliSupport.h"
#include "cli/commands/Commands.h"
#include "registry/CBackupContainer.h"

namespace Cli {

// Renames, closes or reverts one backup through the registry. Rename works on the backup it is
// given and takes its first step back when the second fails. Close and revert act on the
// registry's selection instead, so the backup must be made the only selected one before the call.
int cmdRename(const QStringList& args) {
    CommandLine line(QStringLiteral("rename"), QStringLiteral("NAME NEW"),
                     QStringLiteral("Renames the backup; its info file in the backups folder takes the new\n"
                                    "name, and its folder in the location (with its archives and the info file\n"
                                    "kept beside them) moves to the new name. A name in use (ignoring case) is\n"
                                    "refused, and so is a rename whose folder cannot move: its volume is not\n"
                                    "mounted, a folder of the new name is there, or its archives are on discs."));
    if (!line.parse(args, 2, 2))
        return line.exitCode();
    loadRegistry();
    CBackupContainer& registry = CBackupContainer::m_globalBackupContainer;
    CObjPointer<CBackup> backup = findBackup(line.positional().at(0));
    if (!backup)
        return exitFailed;
    const QString newName = line.positional().at(1);
    // The plain checks come first, so that a name that cannot be used is refused before a folder
    // is moved.
    if (!CBackup::isValidName(newName))
        return error(QStringLiteral("\"%1\" cannot be a backup name.").arg(newName));
    if (registry.isNameTaken(newName))
        return error(QStringLiteral("a backup named \"%1\" exists already.").arg(newName));
    // Kept because the backup carries the new name after renameBackup, while the info file step,
    // the way back and the messages still need the old one.
    const QString oldName = backup->m_sName;
    QString whyNot;
    if (!registry.renameBackup(backup, newName, &whyNot)) {
        // The reason is a sentence of its own, so its first letter is made small to fit the style
        // of the other error messages: "The folder" becomes "the folder".
        if (!whyNot.isEmpty())
            return error(whyNot.left(1).toLower() + whyNot.mid(1));
        return error(QStringLiteral("\"%1\" cannot be renamed to \"%2\".").arg(oldName, newName));
    }
    // The new info file is written and the old name's go.
    if (!registry.renameInfoFile(backup, oldName)) {
        // The rename has already happened at this point; renaming back keeps the backup in step
        // with the info file that still has the old name.
        registry.renameBackup(backup, oldName);
        return error(QStringLiteral("the info file of \"%1\" could not be written.").arg(newName));
    }
    out(backup->m_sName);
    return exitOk;
}

int cmdClose(const QStringList& args) {
    CommandLine line(QStringLiteral("close"), QStringLiteral("NAME"),
                     QStringLiteral("Closes the backup: it leaves the list and its info file leaves the backups\n"
                                    "folder. Its archives and the info file next to them stay; \"kastell\n"
                                    "import\" opens that one again."));
    if (!line.parse(args, 1, 1))
        return line.exitCode();
    CObjPointer<CBackup> backup = loadNamedBackup(line);
    if (!backup)
        return exitFailed;
    // The close call takes no backup: whatever is selected is closed, so any other selection has
    // to be cleared first.
    selectOnly(backup);
    CBackupContainer::m_globalBackupContainer.closeSelectedBackups();
    return exitOk;
}

int cmdRevert(const QStringList& args) {
    CommandLine line(QStringLiteral("revert"), QStringLiteral("NAME"),
                     QStringLiteral("Reverts the backup to its info file in the backups folder (reads it again,\n"
                                    "with a fresh look at the top-level items on disk)."));
    if (!line.parse(args, 1, 1))
        return line.exitCode();
    CObjPointer<CBackup> backup = loadNamedBackup(line);
    if (!backup)
        return exitFailed;
    // Like closing, reverting goes by the selection; another backup left selected would be read
    // again too.
    selectOnly(backup);
    CBackupContainer::m_globalBackupContainer.revertSelectedBackups();
    // Reverting can leave work in the queue, such as the fresh look at the disk, and the program
    // must not end before it is done.
    waitUntilIdle();
    return exitOk;
}

}  // namespace Cli
