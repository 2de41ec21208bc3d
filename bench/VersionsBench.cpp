// Versions of a file and a search across the archives of a backup of the
// realistic 100 000-file tree (/work/bench-tree, or the folder given),
// answered from the info file: the tree is read from disk once, marked as
// ten incremental builds would mark it (the first holds every item, each
// later one the 2 % of files changed before it, with new sizes, and one file
// changed before every build), saved as a
// binary info file and loaded back into a new backup, which then answers
// without reading any archive:
//   load      the info file read back (for scale; not part of an answer)
//   versions  every archive that holds one file changed in several builds
//   find      "file 0467*.txt" (wildcards) and "04679" (a text) in all
//             archives, newest first
// Usage: vk_bench_versions [TREE [RUNS]]   (RUNS default 9; medians)
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "BenchTiming.h"
#include "core/CArchiveFinder.h"
#include "core/CArchiveMarks.h"
#include "core/CBackup.h"
#include "core/CBackupItem.h"

namespace {

constexpr int kArchives = 10;

using BenchTiming::medianMs;
using BenchTiming::medianOf;

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString tree = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/work/bench-tree");
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 9;

    CObjPointer<CBackup> made(new CBackup(QStringLiteral("Bench")));
    made->m_nMethod = methodIncremental;
    made->addItemFromDisk(tree);
    made->refreshFromDisk(made.get(), true, false, false);
    QStringList archives;
    const QDateTime first(QDate(2026, 12, 1), QTime(18, 30, 0));
    for (int i = 0; i < kArchives; ++i) {
        archives.append(CBackup::makeArchiveName(methodIncremental, compressionGzip, first.addDays(i)));
        made->addArchName(archives.last());
        made->m_aMarkedArchives.append(archives.last());
    }
    // Marks as the builds leave them: everything in the first archive, and
    // in archive i the files whose number is i modulo 50 (2 %, a new size).
    qint64 items = 0, files = 0, marks = 0;
    QString changedFile;
    made->walkItems([&](CBackupItem& item) {
        ++items;
        const bool directory = item.hasAttr(CBackupItem::attrDirectory);
        const qint64 seconds = item.m_pModificationDate.toSecsSinceEpoch();
        item.archiveMarks().set({CArchiveMarks::archiveKey(archives.first()), item.m_nSize, seconds, directory});
        ++marks;
        if (directory)
            return true;
        ++files;
        for (int a = 1; a < kArchives; ++a) {
            // One file (a document worked on every day) changes in every build.
            if (files % 50 == a || files == 1000) {
                item.archiveMarks().set(
                    {CArchiveMarks::archiveKey(archives.at(a)), item.m_nSize + quint64(a), seconds + 86400 * a, false});
                ++marks;
                if (files == 1000)
                    changedFile = item.getAbsolutePath();
            }
        }
        return true;
    });

    QTemporaryDir folder;
    const QString infoFile = folder.filePath(QStringLiteral("Bench.bif"));
    if (!made->saveToBinaryFile(infoFile)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(infoFile));
        return 2;
    }
    made->removeAllItems();

    CObjPointer<CBackup> backup;
    const double loadMs = medianMs(std::max(1, runs / 3), [&] {
        if (backup)
            backup->removeAllItems();
        backup = CObjPointer<CBackup>(new CBackup(QStringLiteral("Bench")));
        backup->loadFromBinaryFile(infoFile, false);
    });
    CArchiveFinder finder(*backup);
    size_t versions = 0, wildcardHits = 0, textHits = 0;
    const double versionsMs = medianMs(runs, [&] { versions = finder.versionsOf(changedFile).size(); });
    const double wildcardMs =
        medianMs(runs, [&] { wildcardHits = finder.find(QStringLiteral("file 0467*.txt")).size(); });
    const double textMs = medianMs(runs, [&] { textHits = finder.find(QStringLiteral("04679")).size(); });
    std::printf("tree %s: %lld items (%lld files), %d archives, %lld marks, info file %lld KB\n", qPrintable(tree),
                items, files, kArchives, marks, QFileInfo(infoFile).size() / 1024);
    std::printf("listed with tar: %lld archives\n", qint64(finder.m_aListed.size()));
    std::printf("load of the info file      %8.2f ms\n", loadMs);
    std::printf("versions of one file       %8.2f ms  (%zu versions)\n", versionsMs, versions);
    std::printf("find \"file 0467*.txt\"      %8.2f ms  (%zu matches)\n", wildcardMs, wildcardHits);
    std::printf("find \"04679\"               %8.2f ms  (%zu matches)\n", textMs, textHits);
    backup->removeAllItems();
    return 0;
}
