// Speed of the tar log parser: long lines per second handled into a tree
// that already holds every member (a listing of a known backup, a build
// that prints long lines), into an empty tree (a first listing), and the
// name lines a build prints ("-cvf") into the scanned tree.
#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <vector>

#include "BenchTree.h"
#include "registry/CRegistryHost.h"

namespace {

constexpr int kProjects = 100;
constexpr int kFilesPerChapter = 100;  // 100 000 files, 1 101 folders

void runLines(benchmark::State& state, bool buildForm, bool existingTree, bool namesOnly = false) {
    QStringList lines = BenchTree::allLines(kProjects, kFilesPerChapter, buildForm);
    const auto operation = buildForm ? CBackupTaskDesc::opBuild : CBackupTaskDesc::opRetrieve;
    CObjPointer<CBackup> backup = BenchTree::makeBackup();
    if (existingTree) {
        QStringList fill = lines;
        backup->onflyTarLogProcessing(fill, fill.size(), false, operation);
        // A build's tree has just been scanned: the scan found no extended
        // attributes on these files (they exist only in the tree), and read
        // each one's date.
        backup->walkItems([](CBackupItem& item) {
            item.m_nDiskAttrNames = 0;
            item.m_nDiskModSeconds = 1700000000;
            return true;
        });
    }
    if (namesOnly) {
        // What tar prints with one "v": each member's name, a folder's
        // with a slash, in the order of the tree.
        lines.clear();
        backup->walkItems([&lines](CBackupItem& item) {
            const QString name = item.getArchiveRelativePath();
            lines.append(item.hasAttr(CBackupItem::attrDirectory) ? name + QLatin1Char('/') : name);
            return true;
        });
        backup->m_bTarNamesOnly = true;
    }
    for (auto _ : state) {
        state.PauseTiming();
        if (!existingTree)
            backup = BenchTree::makeBackup();
        // The driver's own log: a list the parser consumes from the front.
        QStringList log = lines;
        log.detach();
        backup->resetTarLogState();
        state.ResumeTiming();
        // The driver hands lines over in bursts as tar's output arrives.
        while (!log.isEmpty()) {
            const bool ok = backup->onflyTarLogProcessing(log, 256, false, operation);
            benchmark::DoNotOptimize(ok);
        }
    }
    state.SetItemsProcessed(state.iterations() * lines.size());
    state.counters["lines"] = double(lines.size());
}

void BM_ListingIntoExistingTree(benchmark::State& state) {
    runLines(state, false, true);
}
void BM_BuildOutputIntoExistingTree(benchmark::State& state) {
    runLines(state, true, true);
}
void BM_ListingIntoEmptyTree(benchmark::State& state) {
    runLines(state, false, false);
}
void BM_BuildNamesIntoScannedTree(benchmark::State& state) {
    runLines(state, true, true, true);
}

}  // namespace

BENCHMARK(BM_ListingIntoExistingTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildOutputIntoExistingTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListingIntoEmptyTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildNamesIntoScannedTree)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The parser asks the host how packages are shown.
    CRegistryHost::install();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
