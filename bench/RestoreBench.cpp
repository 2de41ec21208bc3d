// The listing and the whole restore of one archive through a backup, as the
// application runs them (the backup's driver, the real tar, the log parser),
// for bench/restore_vs_tar.sh to time against plain tar:
//   vk_bench_restore list ARCHIVE FOLDER
//   vk_bench_restore restore ARCHIVE FOLDER INTO
//   vk_bench_restore check ARCHIVE FOLDER
// ARCHIVE is an archive file of a backup's folder (its name has the form of
// a full archive), FOLDER the absolute folder its members begin with (the
// backup's one top-level item), INTO the folder to restore into. The tree
// starts with the top-level item alone. Prints the number of items listed;
// check seals the archive's files (untimed) and prints the seconds the
// check before a restore takes on them.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

#include "core/CBackup.h"
#include "core/CBackupItem.h"
#include "engine/IBackup.h"
#include "platform/CPath.h"
#include "registry/CBackupContainer.h"

namespace {

int countItems(const CBackupItemsContainer& container) {
    int n = 0;
    container.walkItems([&n](CBackupItem&) {
        ++n;
        return true;
    });
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool list = args.size() == 4 && args.at(1) == QLatin1String("list");
    const bool restore = args.size() == 5 && args.at(1) == QLatin1String("restore");
    const bool check = args.size() == 4 && args.at(1) == QLatin1String("check");
    if (!list && !restore && !check) {
        std::fprintf(
            stderr,
            "usage: vk_bench_restore list ARCHIVE FOLDER | restore ARCHIVE FOLDER INTO | check ARCHIVE FOLDER\n");
        return 2;
    }
    const QString archive = QFileInfo(args.at(2)).absoluteFilePath();
    const QString folder = args.at(3);

    CBackupContainer& registry = CBackupContainer::m_globalBackupContainer;
    registry.m_sTarTool = QStringLiteral("/usr/bin/tar");
    registry.m_nLogDetailsLevel = 1;
    const QString backupFolder = CPath::deletingLastComponent(archive);
    CObjPointer<CBackup> backup = registry.addNewBackup(CPath::lastComponent(backupFolder));
    if (!backup)
        return 1;
    backup->setDestPath(CPath::deletingLastComponent(backupFolder));
    backup->m_nMethod = methodFull;
    backup->m_bCompression = archive.endsWith(QLatin1String(".tgz"));
    backup->addArchName(CPath::lastComponent(archive));
    backup->setLastBuiltDate(QDateTime::currentDateTime());
    backup->insertNewItem(folder, {})->setAttr(CBackupItem::attrDirectory, true);

    if (check) {
        backup->sealNewArchive(archive);
        QElapsedTimer clock;
        clock.start();
        const bool sound = backup->checkArchiveBeforeRestore(archive);
        std::printf("%.3f\n", double(clock.nsecsElapsed()) / 1e9);
        return sound ? 0 : 1;
    }
    if (list)
        backup->refreshFromSelectedArchive();
    else
        backup->restoreFromSelectedArchive(args.at(4), std::nullopt);
    // The application's own event loop, as in the window: it sleeps until
    // tar writes (a loop that polls would take the processor from tar).
    QTimer idle;
    QObject::connect(&idle, &QTimer::timeout, [&] {
        if (CBackup::m_nTarRunning == 0 && !backup->m_pIBackup->isRunning() && backup->m_pIBackup->cmdVectorSize() == 0)
            app.quit();
    });
    idle.start(10);
    app.exec();
    std::printf("%d\n", countItems(*backup));
    // The program's own processor time, tar's not included.
    rusage own{};
    getrusage(RUSAGE_SELF, &own);
    std::fprintf(stderr, "own cpu: user %.3f s, sys %.3f s\n", double(own.ru_utime.tv_sec) + own.ru_utime.tv_usec / 1e6,
                 double(own.ru_stime.tv_sec) + own.ru_stime.tv_usec / 1e6);
    std::fflush(nullptr);
    // Taking down the tree of every listed member is no part of what is
    // timed: the program ends here.
    std::_Exit(0);
}
