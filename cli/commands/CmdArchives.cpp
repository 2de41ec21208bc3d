// kastell archives: the recorded archives of a backup, newest first.
#include <QFileInfo>
#include <algorithm>

#include "cli/CliSupport.h"
#include "cli/commands/Commands.h"
#include "platform/CPath.h"
#include "registry/CBackupContainer.h"

namespace Cli {

// The recorded archives, newest first: by the time in the name, which
// follows the method word.
QStringList archivesNewestFirst(const CBackup& backup) {
    QStringList names;
    for (const QString& name : backup.m_aArchiveNames)
        names.append(name);
    auto stamp = [](const QString& name) { return name.mid(4, 14); };
    std::stable_sort(names.begin(), names.end(),
                     [&](const QString& a, const QString& b) { return stamp(a) > stamp(b); });
    return names;
}

int cmdArchives(const QStringList& args) {
    CommandLine line(QStringLiteral("archives"), QStringLiteral("NAME"),
                     QStringLiteral("Lists the recorded archives of the backup, newest first, one a line:\n"
                                    "the file name and its path, separated by a tab, then \"missing\" when the\n"
                                    "file is not there and \"selected\" for the selected archive."));
    if (!line.parse(args, 1, 1))
        return line.exitCode();
    CObjPointer<CBackup> backup = loadNamedBackup(line);
    if (!backup)
        return exitFailed;
    // A disc backup's archives are on the burned disc that is mounted now.
    const QString folder = backup->getAbsolutePathName(true, false);
    for (const QString& name : archivesNewestFirst(*backup)) {
        const QString path = folder.isEmpty() ? QString() : CPath::join(folder, name);
        const bool present = !path.isEmpty() && QFileInfo::exists(path);
        const bool selected = name.compare(backup->m_sSelectedArchive, Qt::CaseInsensitive) == 0;
        out(name + QLatin1Char('\t') + path + (present ? QString() : QStringLiteral("\tmissing")) +
            (selected ? QStringLiteral("\tselected") : QString()));
    }
    return exitOk;
}

}  // namespace Cli
