// The contents browser on the offscreen platform (QT_QPA_PLATFORM=offscreen
// is set here), as the window shows it (1000 x 700):
//   reset   after the listing of an archive of 100 000 members into the
//           shown backup's tree: the browser's reload and the first paint;
//   expand  opening a folder of 10 000 files that is read from disk then;
//   find    a query in the find field over the 100 000 items, up to the
//           first paint of the results;
//   memory  peak resident size of a child with the tree and the browser in
//           use, minus that of a child with the same tree and an empty browser,
//           per item of the tree.
// Usage: vk_bench_browser [RUNS [PART]]   (RUNS default 7, the figures are
// medians; PART one of reset, expand, find, memory to run only that part)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <vector>

#include "BenchTree.h"
#include "core/CBackup.h"
#include "engine/IBackup.h"
#include "platform/CTimeZone.h"
#include "ui/CBackupItemsModel.h"
#include "ui/IBContentViewController.h"

namespace {

constexpr int kProjects = 99;  // 100 090 items
constexpr int kFilesPerChapter = 100;
constexpr int kFolderFiles = 10000;

int itemCount() {
    return BenchTree::itemCount(kProjects, kFilesPerChapter);
}

// The archive's listing into the tree.
void listInto(CBackup& backup) {
    BenchTree::listProjects(backup, kProjects, kFilesPerChapter);
}

struct Browser {
    Browser() : controller(nullptr) {
        controller.setupView();
        controller.view()->resize(1000, 700);
        controller.view()->show();
        QCoreApplication::processEvents();
    }
    QTreeView* tree() const { return controller.contentView(); }
    // Lets the posted layout run and paints the tree now.
    void paint() {
        QCoreApplication::processEvents();
        tree()->viewport()->repaint();
    }
    IBContentViewController controller;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Processor time of this thread: the machine is shared, so the wall-clock
// figure depends on what else runs; both are shown.
double threadMillis() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct Timing {
    double wall = 0;
    double cpu = 0;
};

Timing measure(const std::function<void()>& work) {
    QElapsedTimer clock;
    const double cpuBefore = threadMillis();
    clock.start();
    work();
    return {double(clock.nsecsElapsed()) / 1e6, threadMillis() - cpuBefore};
}

struct Timings {
    std::vector<double> wall, cpu;
    void add(const Timing& t) {
        wall.push_back(t.wall);
        cpu.push_back(t.cpu);
    }
};

// The shown backup before its archive is listed: the top folder open, as a
// user who opened the backup sees it. Then the listing, then the timed
// reload and paint.
void report(const char* what, const Timings& t) {
    std::printf("%s: %.1f ms (processor %.1f ms)\n", what, median(t.wall), median(t.cpu));
}

Timing resetRun(Browser& browser) {
    CObjPointer<CBackup> backup = BenchTree::makeBackup();
    browser.controller.reloadContentViewData(backup->m_pIBackup);
    browser.paint();
    listInto(*backup);
    const Timing t = measure([&] {
        browser.controller.reloadContentViewData(backup->m_pIBackup);
        browser.paint();
    });
    browser.controller.reloadContentViewData(nullptr);
    return t;
}

Timing expandRun(Browser& browser, const QString& parent) {
    CObjPointer<CBackup> backup(new CBackup(QStringLiteral("Big")));
    backup->addItemFromDisk(parent);
    browser.controller.reloadContentViewData(backup->m_pIBackup);  // opens the single top folder
    browser.paint();
    CBackupItemsModel* model = browser.controller.model();
    const QModelIndex big = model->index(0, 0, model->index(0, 0));
    if (!big.isValid() || big.data().toString() != QLatin1String("Big")) {
        std::fprintf(stderr, "the folder to open is not there\n");
        std::exit(2);
    }
    const Timing t = measure([&] {
        browser.tree()->expand(big);
        browser.paint();
    });
    if (model->rowCount(big) != kFolderFiles) {
        std::fprintf(stderr, "the folder shows %d files\n", model->rowCount(big));
        std::exit(2);
    }
    browser.controller.reloadContentViewData(nullptr);
    return t;
}

Timing findRun(Browser& browser, const QString& query) {
    const Timing t = measure([&] {
        browser.controller.setFindText(query);
        browser.paint();
    });
    browser.controller.setFindText(QString());
    browser.paint();
    return t;
}

void makeFolder(const QString& folder) {
    QDir().mkpath(folder);
    for (int i = 0; i < kFolderFiles; ++i) {
        QFile file(folder + QStringLiteral("/photo %1.jpg").arg(i, 5, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            std::exit(2);
        }
        file.write("jpeg");
    }
}

// Peak resident size of a child (kilobytes): the tree of a listing and a
// browser; with use, the browser shows the tree, opens folders and answers
// queries.
long peakOfChild(int argc, char** argv, bool withTree, bool use, bool openEverything) {
    return BenchTree::peakOfChild([&] {
        QApplication app(argc, argv);
        Browser browser;
        CObjPointer<CBackup> backup = BenchTree::makeBackup();
        browser.controller.reloadContentViewData(backup->m_pIBackup);
        browser.paint();
        if (withTree)
            listInto(*backup);
        if (!use)
            return;
        browser.controller.reloadContentViewData(backup->m_pIBackup);
        browser.paint();
        CBackupItemsModel* model = browser.controller.model();
        const QModelIndex project = model->index(3, 0, model->index(0, 0));
        browser.tree()->expand(project);
        browser.tree()->expand(model->index(4, 0, project));
        browser.paint();
        for (const char* query : {"notes-file-0042", "Chapter 05", "notes", ""}) {
            browser.controller.setFindText(QString::fromLatin1(query));
            browser.paint();
        }
        if (openEverything) {
            browser.tree()->expandAll();
            browser.paint();
        }
    });
}

}  // namespace

int main(int argc, char** argv) {
    CTimeZone::pinLocal();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const QString part = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    auto wanted = [&part](const char* name) { return part.isEmpty() || part == QLatin1String(name); };
    std::printf("items: %d, runs: %d (medians)\n", itemCount(), runs);

    // Memory first, in children that start from nothing.
    if (wanted("memory")) {
        const long bare = peakOfChild(argc, argv, false, false, false);
        const long tree = peakOfChild(argc, argv, true, false, false);
        const long used = peakOfChild(argc, argv, true, true, false);
        const long opened = peakOfChild(argc, argv, true, true, true);
        if (bare < 0 || tree < 0 || used < 0 || opened < 0) {
            std::fprintf(stderr, "a measuring child failed\n");
            return 1;
        }
        const int items = itemCount();
        std::printf("peak, browser without a tree: %ld KiB\n", bare);
        std::printf("peak, tree and empty browser: %ld KiB (tree %.1f bytes per item)\n", tree,
                    double(tree - bare) * 1024.0 / items);
        std::printf("peak, browser in use: %ld KiB (%.1f bytes per item above the tree)\n", used,
                    double(used - tree) * 1024.0 / items);
        std::printf("peak, every folder open: %ld KiB (%.1f bytes per item above the tree)\n", opened,
                    double(opened - tree) * 1024.0 / items);
    }

    QApplication app(argc, argv);
    Browser browser;
    QTemporaryDir scratch;
    const QString parent = scratch.path() + QStringLiteral("/Pictures");
    if (wanted("expand"))
        makeFolder(parent + QStringLiteral("/Big"));

    Timings reset, expand;
    for (int run = 0; run < runs; ++run) {
        if (wanted("reset"))
            reset.add(resetRun(browser));
        if (wanted("expand"))
            expand.add(expandRun(browser, parent));
    }
    if (wanted("reset"))
        report("reset and first paint after the listing", reset);
    if (wanted("expand"))
        report("opening a folder of 10 000 files read from disk", expand);
    if (!wanted("find"))
        return 0;

    CObjPointer<CBackup> backup = BenchTree::makeBackup();
    browser.controller.reloadContentViewData(backup->m_pIBackup);
    listInto(*backup);
    browser.controller.reloadContentViewData(backup->m_pIBackup);
    browser.paint();
    const char* queries[] = {"notes-file-0042", "Chapter 05", "notes", "no such name"};
    for (const char* query : queries) {
        Timings times;
        for (int run = 0; run < runs; ++run)
            times.add(findRun(browser, QString::fromLatin1(query)));
        browser.controller.setFindText(QString::fromLatin1(query));
        const qsizetype shown = browser.controller.model()->filteredItemCount();
        browser.controller.setFindText(QString());
        const QByteArray what =
            QStringLiteral("find \"%1\" (%2 items shown)").arg(QLatin1String(query)).arg(shown).toUtf8();
        report(what.constData(), times);
    }
    return 0;
}
