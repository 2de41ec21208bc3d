// Reading an info file (binary .bif or XML property list .bifx), for
// instance one of the realistic 100 000-file tree:
//   parse       the file read into values (the XML form only)
//   definition  the definition alone (what the login agent reads)
//   load        the whole backup, as the application and kastell load it
//   save        the loaded backup written again in the same form (to a
//               temporary folder), as the end of a build writes it
// Usage: vk_bench_infofile FILE [RUNS]   (RUNS default 5; medians, in ms)
#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QVariant>
#include <algorithm>
#include <cstdio>

#include "BenchTiming.h"
#include "core/CBackup.h"
#include "core/CPropertyList.h"
#include "registry/CRegistryHost.h"

using BenchTiming::medianMs;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: vk_bench_infofile FILE [RUNS]\n");
        return 2;
    }
    CRegistryHost::install();
    const QString path = QString::fromLocal8Bit(argv[1]);
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const QString name = QFileInfo(path).completeBaseName();
    std::printf("%s: %lld bytes\n", argv[1], qint64(QFileInfo(path).size()));
    if (!CBackup::isBinaryInfoPath(path)) {
        const double parse = medianMs(runs, [&] {
            QVariant root;
            if (!CPropertyList::readFile(path, root))
                std::_Exit(1);
        });
        std::printf("parse       %9.1f ms\n", parse);
    }
    const double definition = medianMs(runs, [&] {
        CObjPointer<CBackup> backup(new CBackup(name));
        if (!backup->loadDefinition(path))
            std::_Exit(1);
    });
    std::printf("definition  %9.1f ms\n", definition);
    const double load = medianMs(runs, [&] {
        CObjPointer<CBackup> backup(new CBackup(name));
        if (!backup->load(path, false))
            std::_Exit(1);
    });
    std::printf("load        %9.1f ms\n", load);
    CObjPointer<CBackup> loaded(new CBackup(name));
    QTemporaryDir folder;
    if (!loaded->load(path, false) || !folder.isValid())
        return 1;
    const QString copy = folder.filePath(QFileInfo(path).fileName());
    const double save = medianMs(runs, [&] {
        if (!loaded->saveTo(copy))
            std::_Exit(1);
    });
    std::printf("save        %9.1f ms\n", save);
    loaded->removeAllItems();
    return 0;
}
