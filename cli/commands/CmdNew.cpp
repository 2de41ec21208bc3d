// kastell new: one backup made from paths, as the backups list makes it
// from chosen or dropped files.
#include <QDir>
#include <QFileInfo>

#include "cli/CliSupport.h"
#include "cli/commands/Commands.h"
#include "core/CBackupItem.h"
#include "registry/CBackupContainer.h"

namespace Cli {

// The absolute, clean paths of args; none after an error message when one
// does not exist.
std::optional<QStringList> existingPaths(const QStringList& args) {
    QStringList paths;
    for (const QString& arg : args) {
        const QFileInfo info(arg);
        if (!info.exists() && !info.isSymLink()) {
            error(QStringLiteral("\"%1\" does not exist.").arg(arg));
            return std::nullopt;
        }
        paths.append(QDir::cleanPath(info.absoluteFilePath()));
    }
    return paths;
}

// Whether the names of paths clash with each other or with the backup's
// top-level items (an error message then).
bool namesClash(const CBackup* backup, const QStringList& paths) {
    QStringList names;
    if (backup) {
        for (const auto& item : backup->m_aItems)
            names.append(item->getName());
    }
    for (const QString& path : paths) {
        const QString name = QFileInfo(path).fileName();
        for (const QString& other : names) {
            if (other.compare(name, Qt::CaseInsensitive) == 0) {
                error(QStringLiteral("the backup would hold two items named \"%1\".").arg(name));
                return true;
            }
        }
        names.append(name);
    }
    return false;
}

int cmdNew(const QStringList& args) {
    CommandLine line(QStringLiteral("new"), QStringLiteral("[--name NAME] PATH..."),
                     QStringLiteral("Makes one backup holding every path as a top-level item and prints its\n"
                                    "name: the name of the first path (or NAME), made unique by a number."));
    line.addOption(QStringLiteral("name"), QStringLiteral("The backup's name instead of the first path's."),
                   QStringLiteral("NAME"));
    if (!line.parse(args, 1, -1))
        return line.exitCode();
    const std::optional<QStringList> paths = existingPaths(line.positional());
    if (!paths || namesClash(nullptr, *paths))
        return exitFailed;
    if (line.isSet(QStringLiteral("name")) && !CBackup::isValidName(line.value(QStringLiteral("name"))))
        return error(QStringLiteral("\"%1\" cannot be a backup name.").arg(line.value(QStringLiteral("name"))));

    loadRegistry();
    CBackupContainer& registry = CBackupContainer::m_globalBackupContainer;
    // A given name is the user's: taken (an info file of that name is
    // there, readable or not), it is refused, never numbered or replaced.
    if (line.isSet(QStringLiteral("name"))) {
        const QString given = line.value(QStringLiteral("name"));
        if (const CDamagedInfoFile* damaged = registry.findDamagedInfoFile(given))
            return error(QStringLiteral("a backup named \"%1\" exists already. %2").arg(given, damaged->message()));
        if (registry.isNameTaken(given))
            return error(QStringLiteral("a backup named \"%1\" exists already.").arg(given));
    }
    CObjPointer<CBackup> backup;
    for (const QString& path : *paths) {
        if (!backup) {
            const QString name =
                line.isSet(QStringLiteral("name")) ? line.value(QStringLiteral("name")) : QFileInfo(path).fileName();
            backup = registry.addNewBackup(name);
            if (!backup)
                continue;
        }
        backup->addItemFromDisk(path);
    }
    if (!backup)
        return error(QStringLiteral("no backup can be named after \"%1\"; give one with --name.").arg(paths->first()));
    if (!save(backup)) {
        registry.removeBackup(backup);
        return exitFailed;
    }
    out(backup->m_sName);
    return exitOk;
}

}  // namespace Cli
