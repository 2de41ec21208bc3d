// Memory of the item tree. Each measurement runs in a child process: the
// child makes a tree of N items the way a listing does (the tar log parser
// over long lines, handed over in small bursts so the lines themselves do
// not pile up) and exits; the parent reads the child's peak resident size.
// The cost of one item is the difference to an empty run, divided by N.
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

#include "BenchTree.h"
#include "registry/CRegistryHost.h"

namespace {

constexpr int kFilesPerChapter = 100;

int itemCount(int projects) {
    return BenchTree::itemCount(projects, kFilesPerChapter);
}

void makeTree(int projects) {
    CObjPointer<CBackup> backup = BenchTree::makeBackup();
    BenchTree::listProjects(*backup, projects, kFilesPerChapter);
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
    return BenchTree::peakOfChild([&] {
        QCoreApplication app(argc, argv);
        // The parser asks the host how packages are shown.
        CRegistryHost::install();
        makeTree(projects);
    });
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
