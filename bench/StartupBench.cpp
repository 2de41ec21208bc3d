// Start-up of the application's window: the time from the start of the
// window to the populated window (the end of the second start-up part),
// with 50 backups of about 2 000 items each in the backups folder, on the
// offscreen platform. The 1-second timer between the two parts is the
// window's design, not work: it is left out of the figure (the second part
// is run at once) and reported beside it.
// Usage: vk_bench_startup [RUNS] [BACKUPS] [ITEMS]
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

#include "core/CBackup.h"
#include "platform/CScriptedAlerts.h"
#include "registry/CBackupContainer.h"
#include "ui/MainWndController.h"

namespace {

// A folder of `items` entries: folders of 99 files each.
void makeTree(const QString& root, int items) {
    int made = 1;
    for (int folder = 0; made < items; ++folder) {
        const QString dir = root + QStringLiteral("/folder%1").arg(folder, 3, 10, QLatin1Char('0'));
        QDir().mkpath(dir);
        ++made;
        for (int file = 0; file < 99 && made < items; ++file, ++made) {
            QFile f(dir + QStringLiteral("/file%1.txt").arg(file, 3, 10, QLatin1Char('0')));
            f.open(QIODevice::WriteOnly);
            f.write("x");
        }
    }
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 7;
    const int backups = argc > 2 ? std::atoi(argv[2]) : 50;
    const int items = argc > 3 ? std::atoi(argv[3]) : 2000;

    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    CBackupContainer& registry = CBackupContainer::m_globalBackupContainer;
    registry.setTarTool(QStringLiteral("/usr/bin/tar"));
    CScriptedAlerts alerts;

    QElapsedTimer making;
    making.start();
    CBackupContainer::checkCreateAppSupportPath();
    qint64 totalItems = 0;
    for (int b = 0; b < backups; ++b) {
        const QString root = home.path() + QStringLiteral("/data/Project %1").arg(b, 2, 10, QLatin1Char('0'));
        makeTree(root, items);
        CObjPointer<CBackup> backup(new CBackup(QStringLiteral("Project %1").arg(b, 2, 10, QLatin1Char('0'))));
        backup->addItemFromDisk(root);
        backup->refreshFromDisk(backup.get(), true, false, false);
        backup->walkItems([&](CBackupItem&) {
            ++totalItems;
            return true;
        });
        backup->setDestPath(home.path() + QStringLiteral("/Archives"));
        backup->save();
    }
    std::printf("%d backups, %lld items in all (made in %.1f s)\n", backups, totalItems, making.elapsed() / 1000.0);

    std::vector<double> firstPart, secondPart, whole;
    for (int run = 0; run < runs; ++run) {
        registry.removeAllBackups();
        QElapsedTimer clock;
        clock.start();
        auto* window = new MainWndController({QStringLiteral("Velmora Kastell")});
        if (!window->awakeFromNib())
            return 1;
        window->show();
        QCoreApplication::processEvents();
        const qint64 first = clock.nsecsElapsed();
        window->pochatokEvent();  // what the 1-second timer starts
        QCoreApplication::processEvents();
        const qint64 done = clock.nsecsElapsed();
        if (registry.m_aBackups.size() != size_t(backups))
            return 2;
        firstPart.push_back(first / 1e6);
        secondPart.push_back((done - first) / 1e6);
        whole.push_back(done / 1e6);
        std::printf("run %d: first part %.0f ms, second part %.0f ms, start to populated %.0f ms (+ the 1 s timer)\n",
                    run + 1, first / 1e6, (done - first) / 1e6, done / 1e6);
        window->windowWillClose();
        delete window;
    }
    std::printf(
        "median of %d runs: first part %.0f ms, second part %.0f ms, start to populated %.0f ms "
        "(%.0f ms with the 1 s timer)\n",
        runs, median(firstPart), median(secondPart), median(whole), median(whole) + 1000);
    return 0;
}
