// The build's one walk of the tree (the scan decides each name, tar reads
// the names from its standard input and descends into nothing) against the
// walk tar made itself before: a list of top-level items and an exclude
// list. Both are run with the real GNU tar over the same tree of awkward
// names, filters, switched-off items, a package, links, resource forks and
// the backup's own folder inside the tree; the archives must hold the same
// members with the same contents.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "FlowTestSupport.h"
#include "QtPrinters.h"
#include "ScopedTimeZone.h"
#include "core/CBackupItem.h"
#include "core/CBuildScan.h"
#include "engine/CTarCommand.h"
#include "engine/CTarListWriter.h"
#include "engine/IBackup.h"
#include "platform/CPath.h"
#include "platform/CStopRequest.h"
#include "registry/CTarProgress.h"

namespace {

// A file whose name is given as raw bytes (not always UTF-8).
void writeRawFile(const QByteArray& path, const QByteArray& bytes) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path.constData();
    ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
    ::close(fd);
}

class BuildPipelineTest : public FlowTest {
protected:
    // The archive the walk of tar itself made of the backup's tree as it
    // is now: the top-level items listed, tar descending into them, the
    // items to leave out in an exclude list (the build's former lists).
    QString referenceArchive(CBackup& backup, bool incremental, const QString& name) {
        QString listPath, excludePath;
        std::FILE* list = CBackup::createTmpFile(QStringLiteral("ref-list-"), listPath);
        std::FILE* exclude = CBackup::createTmpFile(QStringLiteral("ref-exclude-"), excludePath);
        EXPECT_TRUE(list && exclude);
        if (!list || !exclude)
            return {};
        backup.collectIncludedItemsToStream(list, false);
        QStringList unlisted;
        backup.collectExcludedItemsToStream(exclude, incremental, true, &unlisted);
        const QStringList own = backup.ownMemberNames(QString(), backup.getOwnPaths({listPath, excludePath}), nullptr);
        CBackup::writeExcludeNames(exclude, own, &unlisted);
        EXPECT_TRUE(CBackup::closeTmpFile(list));
        EXPECT_TRUE(CBackup::closeTmpFile(exclude));
        const QString archive = homePath(QStringLiteral("ref/") + name);
        QDir().mkpath(homePath(QStringLiteral("ref")));
        QStringList args = CTarCommand::build(archive, compressionNone, listPath, excludePath, 0, unlisted);
        QProcess tar;
        tar.setProcessEnvironment(CTarCommand::environment());
        tar.start(args.takeFirst(), args);
        EXPECT_TRUE(tar.waitForFinished(60000));
        QFile::remove(listPath);
        QFile::remove(excludePath);
        return archive;
    }

    // Both archives extracted: the same names, kinds, contents and dates.
    void expectSameArchives(const QString& reference, const QString& built) {
        ASSERT_TRUE(QFileInfo::exists(reference));
        ASSERT_TRUE(QFileInfo::exists(built));
        const QSet<QString> have = members(built), want = members(reference);
        EXPECT_EQ(QStringList(QSet<QString>(want).subtract(have).values()), QStringList()) << "missing";
        EXPECT_EQ(QStringList(QSet<QString>(have).subtract(want).values()), QStringList()) << "extra";
        const QString a = homePath(QStringLiteral("x/reference")), b = homePath(QStringLiteral("x/built"));
        removeTree(homePath(QStringLiteral("x")));
        QDir().mkpath(a);
        QDir().mkpath(b);
        runTar({QStringLiteral("-xf"), reference, QStringLiteral("-C"), a});
        runTar({built.endsWith(QLatin1String(".tgz")) ? QStringLiteral("-xzf") : QStringLiteral("-xf"), built,
                QStringLiteral("-C"), b});
        const CTreeSnapshot expected = snapshotTree(a);
        EXPECT_GT(expected.size(), 10);
        EXPECT_EQ(diffTrees(expected, snapshotTree(b)), QString());
    }
};

TEST_F(BuildPipelineTest, ArchivesHoldWhatTheWalkOfTarHeldForAwkwardTrees) {
    const QString src = homePath(QStringLiteral("src"));
    const QStringList odd = {QStringLiteral("with space.txt"), QStringLiteral("quo\"te'd"),
                             QStringLiteral("back\\slash"),    QStringLiteral("line\nbreak"),
                             QStringLiteral("-dash"),          QStringLiteral("trailing blank "),
                             QStringLiteral("*.txt"),          QStringLiteral("caf\u00e9 \u00fcber"),
                             QStringLiteral("--add-file=x"),   QStringLiteral("-C")};
    writeFile(QStringLiteral("src/a.txt"), "a");
    writeFile(QStringLiteral("src/.hidden"), "h");
    writeFile(QStringLiteral("src/.DS_Store"), "d");
    writeFile(QStringLiteral("src/build.o"), "o");
    writeFile(QStringLiteral("src/x.app/Contents/Info"), "i");
    writeFile(QStringLiteral("src/x.app/Contents/.inner"), "i2");
    writeFile(QStringLiteral("src/off/inner"), "n");
    writeFile(QStringLiteral("src/deep/er/est/file"), "deep");
    QDir().mkpath(homePath(QStringLiteral("src/empty")));
    for (const QString& name : odd) {
        writeFile(QStringLiteral("src/sub/") + name, name.toUtf8());
        writeFile(QStringLiteral("src/sub/dir ") + QString(name).remove(QLatin1Char('/')) + QStringLiteral("/in"),
                  "in");
    }
    // Names that are not UTF-8.
    const QByteArray raw = QFile::encodeName(src) + "/raw\xff\xfe";
    ASSERT_EQ(::mkdir(raw.constData(), 0755), 0);
    writeRawFile(raw + "/latin1 \xe9t\xe9", "latin1");
    writeRawFile(QFile::encodeName(src) + "/sub/\x80\x81 lone", "lone");
    ASSERT_EQ(::symlink("sub", QFile::encodeName(src + QStringLiteral("/linkdir")).constData()), 0);
    ASSERT_EQ(::symlink("gone", QFile::encodeName(src + QStringLiteral("/dangling")).constData()), 0);
    ASSERT_EQ(::link(QFile::encodeName(src + QStringLiteral("/a.txt")).constData(),
                     QFile::encodeName(src + QStringLiteral("/hard.txt")).constData()),
              0);
    // Resource forks and codes: stored in the companion archive.
    setFork(writeFile(QStringLiteral("src/forked.txt"), "data"), "the fork");
    setCodes(writeFile(QStringLiteral("src/deep/coded"), "c"), 0x41424344, 0x45464748);
    writeFile(QStringLiteral("other/-top.txt"), "top");
    writeFile(QStringLiteral("third/solo/f"), "solo");

    // The backup's own folder lies inside what it backs up.
    CObjPointer<CBackup> backup = makeBackup(QStringLiteral("Awk"), src + QStringLiteral("/sub"), false);
    backup->m_nMethod = methodIncremental;
    backup->m_nFilters |= CBackup::filterPattern | CBackup::filterInvisible;
    backup->setExcludePattern(QStringLiteral("*.o|*.tmp"));
    backup->addItemFromDisk(src);
    backup->addItemFromDisk(homePath(QStringLiteral("other/-top.txt")));
    backup->addItemFromDisk(homePath(QStringLiteral("third/solo")));
    backup->refreshFromDisk(backup.get(), true, true, true);
    for (const char* off : {"src/sub/*.txt", "src/off", "src/sub/dir line\nbreak", "src/sub/trailing blank "}) {
        CBackupItem* item = findItem(*backup, QString::fromUtf8(off));
        ASSERT_TRUE(item) << off;
        item->setIncludeByUser(false);
    }

    const QString first = referenceArchive(*backup, true, QStringLiteral("first.tar"));
    buildSelected();
    ASSERT_EQ(backup->m_aArchiveNames.size(), 1u) << lastStatus().toStdString();
    EXPECT_TRUE(lastStatus().contains(QLatin1String("resource forks"))) << lastStatus().toStdString();
    expectSameArchives(first, newestArchive(*backup));
    EXPECT_EQ(members(CPath::join(CPath::deletingLastComponent(newestArchive(*backup)),
                                  QStringLiteral("zf_") + CPath::lastComponent(newestArchive(*backup)))),
              (QSet<QString>{QStringLiteral("src"), QStringLiteral("src/forked.txt")}));
    EXPECT_FALSE(findItem(*backup, QStringLiteral("src/off"))->hasAttr(CBackupItem::attrInArchive));
    EXPECT_TRUE(findItem(*backup, QStringLiteral("src/deep/er/est/file"))->hasAttr(CBackupItem::attrInArchive));

    // The incremental archive: what changed, and every folder.
    sleep(1);
    writeFile(QStringLiteral("src/sub/line\nbreak"), "changed");
    writeFile(QStringLiteral("src/deep/new"), "new");
    ::unlink(QFile::encodeName(src + QStringLiteral("/a.txt")).constData());
    backup->refreshFromDisk(backup.get(), true, true, false);
    const QString second = referenceArchive(*backup, true, QStringLiteral("second.tar"));
    buildSelected();
    ASSERT_EQ(backup->m_aArchiveNames.size(), 2u) << lastStatus().toStdString();
    expectSameArchives(second, newestArchive(*backup));
    EXPECT_TRUE(members(newestArchive(*backup)).contains(QStringLiteral("src/deep/new")));
    EXPECT_FALSE(members(newestArchive(*backup)).contains(QStringLiteral("src/deep/er/est/file")));
}

// tar prints each member's name alone during a build; the tree then takes
// the member's size, date and kind from the scan. What it records must be
// what the long listing of the same archive records (tar's own view), in a
// zone far from UTC as well: tar prints local wall-clock times.
TEST_F(BuildPipelineTest, TheTreeRecordsEachMemberAsTheArchiveListingDoes) {
    const ScopedTimeZone zone("America/St_Johns");
    const QString src = homePath(QStringLiteral("src"));
    const QDateTime base = QDateTime::fromSecsSinceEpoch(1688166600);  // 2023-06-30 23:10 UTC
    setModified(writeFile(QStringLiteral("src/a.txt"), "alpha"), base.addSecs(1));
    setModified(writeFile(QStringLiteral("src/sub/b.bin"), QByteArray(1234, 'b')), base.addSecs(3600));
    setModified(writeFile(QStringLiteral("src/x.app/Contents/Info"), "i"), base.addSecs(5));
    QDir().mkpath(homePath(QStringLiteral("src/empty")));
    ASSERT_EQ(::symlink("a.txt", QFile::encodeName(src + QStringLiteral("/link")).constData()), 0);
    ASSERT_EQ(::symlink("sub", QFile::encodeName(src + QStringLiteral("/linkdir")).constData()), 0);
    ASSERT_EQ(::link(QFile::encodeName(src + QStringLiteral("/a.txt")).constData(),
                     QFile::encodeName(src + QStringLiteral("/hard")).constData()),
              0);
    for (const char* folder : {"src/empty", "src/sub", "src/x.app/Contents", "src/x.app", "src"})
        setModified(homePath(QLatin1String(folder)), base.addDays(1));

    CObjPointer<CBackup> built = makeBackup(QStringLiteral("Names"), homePath(QStringLiteral("dest")), false);
    built->addItemFromDisk(src);
    buildSelected();
    ASSERT_EQ(built->m_aArchiveNames.size(), 1u) << lastStatus().toStdString();

    // The same archive listed into a tree that holds only the top folder.
    CObjPointer<CBackup> listed = makeBackup(QStringLiteral("Listed"), homePath(QStringLiteral("dest2")), false);
    listed->insertNewItem(src, {})->setAttr(CBackupItem::attrDirectory, true);
    QDir().mkpath(listed->getAbsolutePathName(false, false));
    const QString archive = newestArchive(*built);
    ASSERT_TRUE(
        QFile::copy(archive, CPath::join(listed->getAbsolutePathName(false, false), CPath::lastComponent(archive))));
    listed->addArchName(CPath::lastComponent(archive));
    listed->setLastBuiltDate(QDateTime::currentDateTime());
    listed->refreshFromSelectedArchive();
    ASSERT_TRUE(waitIdle());

    int compared = 0;
    listed->walkItems([&](CBackupItem& want) {
        const QString member = want.getArchiveRelativePath();
        SCOPED_TRACE(member.toStdString());
        const CBackupItem* have = findItem(*built, member);
        EXPECT_TRUE(have);
        if (!have)
            return true;
        ++compared;
        EXPECT_TRUE(want.hasAttr(CBackupItem::attrInArchive));
        for (const quint32 flag : {CBackupItem::attrInArchive, CBackupItem::attrSymLink, CBackupItem::attrPackage})
            EXPECT_EQ(have->hasAttr(flag), want.hasAttr(flag)) << flag;
        // The scan marks a link to a folder as a folder as well: the
        // listing cannot tell.
        if (!want.hasAttr(CBackupItem::attrSymLink)) {
            EXPECT_EQ(have->hasAttr(CBackupItem::attrDirectory), want.hasAttr(CBackupItem::attrDirectory));
        }
        EXPECT_EQ(have->m_pModificationDate, want.m_pModificationDate);
        // A further name of a hard-linked file is listed without a size:
        // the tree keeps the file's.
        if (want.m_nSize != 0 || !(member.endsWith(QLatin1String("hard")) || member.endsWith(QLatin1String("a.txt")))) {
            EXPECT_EQ(have->m_nSize, want.m_nSize);
        }
        return true;
    });
    // src, a.txt, hard, link, linkdir, sub, sub/b.bin, empty, x.app
    EXPECT_EQ(compared, 9);
    EXPECT_EQ(findItem(*built, QStringLiteral("src/sub/b.bin"))->m_nSize, 1234u);
}

// More names than the socket to tar holds, and more output than tar's pipe
// holds: tar reads while the scan goes on (started at once here) and its
// output is read meanwhile; every file reaches the archive and the tree.
TEST_F(BuildPipelineTest, ALargeTreeIsFedToTarWhileTheScanGoesOn) {
    const qint64 savedStart = CBuildScan::m_nStartAfterMs;
    const qsizetype savedMaxPending = CBuildScan::m_nMaxPendingBytes;
    // tar reading while the scan goes on (the scan waiting for tar, or
    // leaving the rest of the names to the event loop), and tar waiting
    // for the whole scan.
    const struct {
        qint64 startAfter;
        qsizetype maxPending;
    } kCases[] = {{0, 64 * 1024}, {0, savedMaxPending}, {60000, savedMaxPending}};
    for (const auto& run : kCases) {
        SCOPED_TRACE(testing::Message() << run.startAfter << " " << run.maxPending);
        CBuildScan::m_nStartAfterMs = run.startAfter;
        CBuildScan::m_nMaxPendingBytes = run.maxPending;
        const QString top = QStringLiteral("big%1-%2").arg(run.startAfter).arg(run.maxPending);
        const QString padding(100, QLatin1Char('n'));
        QSet<QString> expected{top};
        for (int i = 0; i < 4000; ++i) {
            const QString folder = top + QStringLiteral("/folder %1").arg(i / 100);
            const QString file = folder + QStringLiteral("/%1 %2").arg(padding).arg(i);
            writeFile(file, QByteArray::number(i));
            expected << folder << file;
        }
        CObjPointer<CBackup> backup = makeBackup(top, homePath(QStringLiteral("dest")), true);
        backup->addItemFromDisk(homePath(top));
        buildSelected();
        CBuildScan::m_nStartAfterMs = savedStart;
        CBuildScan::m_nMaxPendingBytes = savedMaxPending;
        backup->m_bSelected = false;
        ASSERT_EQ(backup->m_aArchiveNames.size(), 1u) << lastStatus().toStdString();
        EXPECT_TRUE(lastStatus().endsWith(QLatin1String("has succeeded"))) << lastStatus().toStdString();
        EXPECT_EQ(members(newestArchive(*backup)), expected);
        CBackupItem* last = findItem(*backup, top + QStringLiteral("/folder 39/%1 3999").arg(padding));
        ASSERT_TRUE(last);
        EXPECT_TRUE(last->hasAttr(CBackupItem::attrInArchive));
    }
}

// The progress of a build counts against the whole tree, though tar starts
// with the first names of the scan: the totals taken then are asked for
// again once the scan has ended.
CTarProgress* g_pProgress = nullptr;
quint64 g_nLastTotalFiles = 0;

TEST_F(BuildPipelineTest, TheProgressOfABuildCountsAgainstTheWholeTree) {
    const QString longName(200, QLatin1Char('n'));
    for (int i = 0; i < 3000; ++i)
        writeFile(QStringLiteral("progress/%1 %2/%3 %4").arg(i / 100).arg(longName).arg(longName).arg(i), "x");
    CObjPointer<CBackup> backup = makeBackup(QStringLiteral("progress"), homePath(QStringLiteral("dest")), false);
    backup->addItemFromDisk(homePath(QStringLiteral("progress")));
    const qsizetype savedMaxPending = CBuildScan::m_nMaxPendingBytes;
    CBuildScan::m_nMaxPendingBytes = 64 * 1024;  // tar works while the scan goes on
    CTarProgress progress;
    progress.setTotalsProvider([] { return CTarProgress::runningTotals(); });
    g_pProgress = &progress;
    IBackup::setOutputObserver([](const QString& output) {
        g_pProgress->feed(output);
        g_nLastTotalFiles = g_pProgress->total().files;
    });
    buildSelected();
    IBackup::setOutputObserver(nullptr);
    g_pProgress = nullptr;
    CBuildScan::m_nMaxPendingBytes = savedMaxPending;
    ASSERT_EQ(backup->m_aArchiveNames.size(), 1u) << lastStatus().toStdString();
    EXPECT_EQ(g_nLastTotalFiles, 3000u);
    EXPECT_EQ(progress.done().files, 3000u);
}

// The descriptors this process has open.
int openDescriptors() {
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System).size());
}

// A stop request (a signal to the command line or the application) ends
// the build's walk of the tree at once, not when the walk is done: raised
// before the walk, tar never starts; raised once tar has archived its first
// files, tar is left waiting for names until the stop (the turn of the
// event loop that follows the signal) ends it and removes what it wrote.
// Ending tar's list instead would let it finish an archive of part of the
// tree, and the build succeed.
TEST_F(BuildPipelineTest, AStopRequestEndsTheWalkAndTheBuildRecordsNothing) {
    // Names that fill more than the walk may queue: it waits for tar to
    // take them (and so reads its output) before it can end.
    const QString longName(200, QLatin1Char('n'));
    const qsizetype savedMaxPending = CBuildScan::m_nMaxPendingBytes;
    for (const bool tarStarted : {false, true}) {
        SCOPED_TRACE(tarStarted);
        const QString top = QStringLiteral("stopped%1").arg(int(tarStarted));
        for (int i = 0; i < 6000; ++i)
            writeFile(top + QStringLiteral("/%1 %2/%3 %4").arg(i / 200).arg(longName).arg(longName).arg(i), "x");
        CObjPointer<CBackup> backup = makeBackup(top, homePath(QStringLiteral("dest")), false);
        backup->addItemFromDisk(homePath(top));
        m_status.m_aOutcomes.clear();
        const int descriptorsBefore = openDescriptors();

        CBuildScan::m_nMaxPendingBytes = 64 * 1024;
        if (tarStarted)
            IBackup::setOutputObserver([](const QString&) { CStopRequest::raise(); });
        else
            CStopRequest::raise();
        registry.buildSelectedBackups(&m_status);
        IBackup::setOutputObserver(nullptr);
        CBuildScan::m_nMaxPendingBytes = savedMaxPending;

        // The walk ended early: the last folder was never listed.
        EXPECT_FALSE(findItem(*backup, top + QStringLiteral("/29 %1/%1 5999").arg(longName)));
        EXPECT_EQ(backup->m_pIBackup->isRunning(), tarStarted);
        if (tarStarted) {
            // tar waits for the rest of its list; it does not end by itself.
            spinUntil([] { return false; }, 300);
            EXPECT_TRUE(backup->m_pIBackup->isRunning());
        }
        registry.stopTar();  // what the signal's turn of the event loop does
        ASSERT_TRUE(waitIdle());
        CStopRequest::clear();

        EXPECT_EQ(m_status.m_aOutcomes, QList<CTaskOutcome>({{CTaskOutcome::opStoppedTask, CTaskOutcome::terminated}}));
        EXPECT_TRUE(backup->m_aArchiveNames.empty());
        EXPECT_EQ(QDir(homePath(QStringLiteral("dest/") + top)).entryList(QDir::Files), QStringList());
        EXPECT_TRUE(childProcesses().isEmpty());
        // The end of tar's list, held until tar ended, is closed.
        EXPECT_EQ(openDescriptors(), descriptorsBefore);
        backup->m_bSelected = false;
    }
}

// tar reads attributes and ACLs only when a file has them, when the scan
// has seen the whole tree before tar starts; a scan that takes longer
// starts tar with every option. The log says which it was.
TEST_F(BuildPipelineTest, TarGetsTheAttributeOptionsTheTreeNeeds) {
    const qint64 savedStart = CBuildScan::m_nStartAfterMs;
    struct Case {
        const char* top;
        bool attribute;
        qint64 startAfterMs;  // how long tar waits for the scan
        const char* said;
    };
    const Case cases[] = {
        {"plain", false, 60000, "tar reads no extended attributes or ACLs: no file has any."},
        {"tagged", true, 60000, "tar reads extended attributes, not ACLs: no file has an ACL."},
        {"long", false, 0,
         "tar reads extended attributes and ACLs of every file: the scan had not seen every file when tar "
         "started."},
    };
    // More names than one hand-over to tar holds, so that tar can start
    // before the scan has ended.
    const QString padding(60, QLatin1Char('n'));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.top);
        const QString top = QString::fromLatin1(c.top);
        QSet<QString> expected{top, top + QStringLiteral("/sub")};
        for (int i = 0; i < 400; ++i) {
            const QString file = top + QStringLiteral("/sub/%1 %2").arg(padding).arg(i);
            writeFile(file, "f");
            expected << file;
        }
        if (c.attribute && !setAttribute(homePath(top + QStringLiteral("/sub/%1 7").arg(padding)), "user.tag", "blue"))
            GTEST_SKIP() << "no user attributes on this file system";
        CObjPointer<CBackup> backup = makeBackup(top, homePath(QStringLiteral("dest")), false);
        backup->addItemFromDisk(homePath(top));
        CBuildScan::m_nStartAfterMs = c.startAfterMs;
        const qsizetype logBefore = m_status.m_aLog.size();
        buildSelected();
        CBuildScan::m_nStartAfterMs = savedStart;
        ASSERT_EQ(backup->m_aArchiveNames.size(), 1u) << lastStatus().toStdString();
        EXPECT_EQ(members(newestArchive(*backup)), expected);
        QStringList said;
        for (qsizetype i = logBefore; i < m_status.m_aLog.size(); ++i) {
            if (m_status.m_aLog.at(i).text.startsWith(QLatin1String("tar reads")))
                said << m_status.m_aLog.at(i).text.trimmed();
        }
        EXPECT_EQ(said, QStringList{QString::fromLatin1(c.said)});
        backup->m_bSelected = false;  // the next case builds its own backup alone
    }
}

// A folder the scan cannot list is given to tar to walk: tar reports it as
// it always did, and the build has warnings.
TEST_F(BuildPipelineTest, AFolderThatCannotBeListedIsReported) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every folder";
    writeFile(QStringLiteral("data/closed/secret"), "s");
    writeFile(QStringLiteral("data/open.txt"), "o");
    ASSERT_EQ(::chmod(QFile::encodeName(homePath(QStringLiteral("data/closed"))).constData(), 0), 0);
    CObjPointer<CBackup> backup = makeBackup(QStringLiteral("Closed"), homePath(QStringLiteral("dest")), false);
    backup->addItemFromDisk(homePath(QStringLiteral("data")));
    buildSelected();
    ::chmod(QFile::encodeName(homePath(QStringLiteral("data/closed"))).constData(), 0755);
    ASSERT_EQ(backup->m_aArchiveNames.size(), 1u);
    EXPECT_TRUE(lastStatus().contains(QLatin1String("warnings"))) << lastStatus().toStdString();
    EXPECT_TRUE(members(newestArchive(*backup)).contains(QStringLiteral("data/open.txt")));
}

}  // namespace
