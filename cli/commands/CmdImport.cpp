// kastell import: opens backup info files as the backups list opens them.
#include <QFileInfo>

#include "cli/CliSupport.h"
#include "cli/commands/Commands.h"
#include "registry/CBackupContainer.h"

namespace Cli {

int cmdImport(const QStringList& args) {
    CommandLine line(QStringLiteral("import"), QStringLiteral("FILE..."),
                     QStringLiteral("Opens backup info files (.bif, .bifx): each becomes a backup of the list,\n"
                                    "named after the file (made unique by a number), and its info file is\n"
                                    "saved in the backups folder. Prints the names. A file that cannot be read\n"
                                    "stops the command before anything is saved."));
    if (!line.parse(args, 1, -1))
        return line.exitCode();
    for (const QString& file : line.positional()) {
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
        CObjPointer<CBackup> backup = registry.addNewBackup(CBackupContainer::getBackupNameFromPath(path));
        // The backup keeps the unique name it was made with, whatever name
        // the file carries: two files of one backup give two backups.
        const QString given = backup ? backup->m_sName : QString();
        if (!backup || !backup->load(path, true)) {
            if (backup)
                registry.removeBackup(backup);
            for (const auto& done : opened)
                registry.removeBackup(done);
            return error(QStringLiteral("\"%1\" cannot be read as a backup info file; nothing was imported.").arg(file));
        }
        if (backup->m_sName != given) {
            backup->setName(given);
            registry.sortBackups();
        }
        if (backup->m_aArchiveNames.empty()) {
            backup->fillArchivesArray();
            backup->setSelectedArchive(QString());
            backup->refreshFromSelectedArchive();
        }
        opened.push_back(backup);
    }
    // The listings of the archives end before the info files are written.
    waitUntilIdle();
    for (const auto& backup : opened) {
        if (!save(backup))
            return exitFailed;
        backup->m_bModified = true;
        out(backup->m_sName);
    }
    return exitOk;
}

}  // namespace Cli
