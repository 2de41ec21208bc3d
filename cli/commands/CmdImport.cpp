// kastell import: opens backup info files as the backups list opens them.
#include <QFileInfo>

#include "cli/CliSupport.h"
#include "cli/commands/Commands.h"
#include "registry/CBackupContainer.h"

namespace Cli {

// Opens the given info files as backups of the registry and saves them. It works in passes so that
// a bad file is found early: all the names are checked first, then all the files are opened, and
// only when each has been read does the saving begin.
int cmdImport(const QStringList& args) {
    CommandLine line(QStringLiteral("import"), QStringLiteral("FILE..."),
                     QStringLiteral("Opens backup info files (.bif, .bifx): each becomes a backup of the list,\n"
                                    "named after the file (made unique by a number), and its info file is\n"
                                    "saved in the backups folder. Prints the names. A file that cannot be read\n"
                                    "stops the command before anything is saved."));
    if (!line.parse(args, 1, -1))
        return line.exitCode();
    for (const QString& file : line.positional()) {
        // An empty result means that the name does not have an info file's form. This pass touches
        // no registry, so a mistake in the last argument costs nothing.
        if (CBackupContainer::getBackupNameFromPath(file).isEmpty())
            return error(QStringLiteral("\"%1\" is not a backup info file (.bif or .bifx).").arg(file));
        if (!QFileInfo(file).isFile())
            return error(QStringLiteral("\"%1\" does not exist.").arg(file));
    }
    loadRegistry();
    CBackupContainer& registry = CBackupContainer::m_globalBackupContainer;
    std::vector<CObjPointer<CBackup>> opened;
    for (const QString& file : line.positional()) {
        const QString path = QFileInfo(file).absoluteFilePath();
        CObjPointer<CBackup> backup = registry.importBackup(path);
        if (!backup) {
            // Takes back the imports that worked: if the third file cannot be read, the first two
            // leave the registry again.
            for (const auto& done : opened)
                registry.removeBackup(done);
            return error(
                QStringLiteral("\"%1\" cannot be read as a backup info file; nothing was imported.").arg(file));
        }
        opened.push_back(backup);
    }
    // The listings of the archives end before the info files are written.
    waitUntilIdle();
    for (const auto& backup : opened) {
        if (!save(backup))
            return exitFailed;
        backup->m_bModified = true;
        // Printed only after its own save, so the output names just the backups that were saved.
        out(backup->m_sName);
    }
    return exitOk;
}

}  // namespace Cli
