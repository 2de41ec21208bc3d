// Memory of the item tree. Each measurement runs in a child process: the
// child makes a tree of N items the way a listing does (the tar log parser
// over long lines, handed over in small bursts so the lines themselves do
// not pile up) and exits; the parent reads the child's peak resident size.
// The cost of one item is the difference to an empty run, divided by N.
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BenchTree.h"

namespace {

constexpr int kFilesPerChapter = 100;

// Items of the tree for a number of projects: the top-level folder, the
// project and chapter folders, and the files.
int itemCount(int projects) {
    return 1 + projects * (1 + 10 * (1 + kFilesPerChapter));
}

void makeTree(int projects) {
    CObjPointer<CBackup> backup = BenchTree::makeBackup();
    const QStringList lines = projects ? BenchTree::allLines(1, kFilesPerChapter, false) : QStringList();
    // One project's lines at a time, renamed for each project.
    for (int project = 0; project < projects; ++project) {
        const QString from = QStringLiteral("Project 000");
        const QString to = QStringLiteral("Project %1").arg(project, 3, 10, QLatin1Char('0'));
        QStringList log;
        for (qsizetype i = 1; i < lines.size(); ++i)
            log.append(QString(lines.at(i)).replace(from, to));
        backup->onflyTarLogProcessing(log, log.size(), false, CBackupTaskDesc::opRetrieve);
    }
    int count = 0;
    backup->walkItems([&count](CBackupItem&) {
        ++count;
        return true;
    });
    if (count != itemCount(projects)) {
        std::fprintf(stderr, "tree has %d items, expected %d\n", count, itemCount(projects));
        std::_Exit(2);
    }
    // The tree stays alive up to here: the peak includes all of it.
}

// Peak resident size of a child making the tree, in kilobytes.
long peakOfChild(int projects, int argc, char** argv) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        QCoreApplication app(argc, argv);
        makeTree(projects);
        std::_Exit(0);
    }
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    const int projects = argc > 1 ? std::atoi(argv[1]) : 99;  // 99 projects: 100 090 items
    const long empty = peakOfChild(0, argc, argv);
    const long full = peakOfChild(projects, argc, argv);
    if (empty < 0 || full < 0) {
        std::fprintf(stderr, "a measuring child failed\n");
        return 1;
    }
    const int items = itemCount(projects);
    std::printf("items: %d\npeak, empty run: %ld KiB\npeak, with tree: %ld KiB\nper item: %.1f bytes\n", items, empty,
                full, double(full - empty) * 1024.0 / items);
    return 0;
}
