// Building a backup with the real GNU tar, driven through the registry's
// queue: what the archive holds, what the tree learns from it, the methods,
// volumes, the failures that keep tar from starting, and the completion step.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QThread>
#include <cstdio>
#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FlowTestSupport.h"
#include "QtPrinters.h"
#include "ScopedTimeZone.h"
#include "core/CBackupItem.h"
#include "engine/CTarCommand.h"
#include "engine/IBackup.h"
#include "platform/CPath.h"

namespace {

// Walks depth first, so an item's path comes before those of its children. It appends to the list
// it is given and takes each item whether or not it was archived, so a caller that looks for
// repeated paths must pass in an empty list.
void collectTree(const CBackupItemsContainer& container, QStringList& paths) {
    for (const auto& child : container.m_aItems) {
        paths.append(child->getArchiveRelativePath());
        collectTree(*child, paths);
    }
}

// Changes only the time: ReadWrite opens the file without cutting it, and setFileTime needs it
// open. An ASSERT in a helper returns from the helper alone, so after a failure here the calling
// test still runs on with the old time.
void setMTime(const QString& path, const QDateTime& when) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
}

// Fixture for the tests below. Its buildSelected hides the one of the base class, so each test
// that calls it also checks that the static count of running tars is back at 0, after failed
// starts as well as after good builds.
class BuildTest : public FlowTest {
protected:
    // The registry's queue builds every selected backup; waits until the
    // counter is 0, the queue idle and every driver done.
    void buildSelected() {
        // The class name is needed: a plain buildSelected() would call this very method again
        // without end.
        FlowTest::buildSelected();
        EXPECT_EQ(CBackup::m_nTarRunning, 0);
    }
};

// --- Lists -------------------------------------------------------------------

TEST_F(BuildTest, ListFileNamesTopLevelItemsByFolderAndExcludeListBeginsWithTmp) {
    CBackup backup(QStringLiteral("L"));
    backup.insertNewItem(QStringLiteral("/Users/u/Documents"), {});
    // The leading dash is the point of this name. The list of files carries options such as -C on
    // lines of their own, while the exclude list must hold -Off as a plain name.
    auto off = backup.insertNewItem(QStringLiteral("/Users/u/-Off"), {});
    off->setIncludeByUser(false);

    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* stream = open_memstream(&buffer, &size);
    // The result counts items, not lines: the list has two lines, the -C line and Documents, but
    // only one item is included.
    EXPECT_EQ(backup.collectIncludedItemsToStream(stream, false), 1);
    // A memory stream sets buffer and size only when it is flushed or closed, so the close must
    // come before the comparison. The buffer belongs to the caller afterwards and is released with
    // free, before the second stream reuses the pointer.
    std::fclose(stream);
    EXPECT_EQ(QByteArray(buffer, qsizetype(size)), QByteArray("-C \"/Users/u\"\nDocuments\n"));
    std::free(buffer);

    stream = open_memstream(&buffer, &size);
    // Here the fixed first entry counts too: /private/tmp and -Off make 2.
    EXPECT_EQ(backup.collectExcludedItemsToStream(stream, false, true), 2);
    std::fclose(stream);
    EXPECT_EQ(QByteArray(buffer, qsizetype(size)), QByteArray("/private/tmp\n-Off\n"));
    std::free(buffer);
}

// The limit and the length are in units of 1024 bytes, and the size of the info file is rounded up
// to such units. 3000 bytes take 3 units and a large limit gives up 4 more, so 650000 - 3 - 4 =
// 649993; without an info file it is 650000 - 4 = 649996.
TEST_F(BuildTest, VolumeLengthKeepsRoomForTheInfoFile) {
    struct Case {
        quint64 limit;
        qint64 infoBytes;
        quint64 length;
    };
    // The small limits come back unchanged: 1000 is below 3 + 1024 = 1027, and for 16 the reserve
    // of 3 exceeds 16 / 8 = 2. The last row guards the rounding: 1024 bytes are 1 unit, giving
    // 649995, where a rounding that added a unit each time would give 649994.
    const Case cases[] = {
        {650000, 3000, 649993},  // reserve 3
        {1000, 3000, 1000},      // 1000 is not above 3 + 1024
        {16, 3000, 16},          // reserve 3 is above 16/8: dropped
        {650000, 0, 649996},     // no info file
        {650000, 1024, 649995},  // exactly one unit
    };
    for (const Case& c : cases)
        EXPECT_EQ(CBackup::buildVolumeLength(c.limit, c.infoBytes), c.length) << c.limit << " " << c.infoBytes;
}

// --- Full build of a mixed tree ------------------------------------------------

TEST_F(BuildTest, ArchiveHoldsExactlyTheIncludedTreeAndTheTreeFollowsIt) {
    const QString src = homePath(QStringLiteral("src"));
    // Each name strains another part of the way to tar: quotes and backslashes need escaping, a
    // line break would split a line of a list, a dash looks like an option, and the star is a
    // wildcard in patterns. The last name has letters outside ASCII.
    const QStringList odd = {QStringLiteral("with space.txt"), QStringLiteral("quo\"te'd"),
                             QStringLiteral("back\\slash"),    QStringLiteral("line\nbreak"),
                             QStringLiteral("-dash"),          QStringLiteral("b.txt"),
                             QStringLiteral("*.txt"),          QStringLiteral("caf\u00e9 \u00fcber")};
    writeFile(QStringLiteral("src/a.txt"), "a");
    writeFile(QStringLiteral("src/.hidden"), "h");
    writeFile(QStringLiteral("src/.DS_Store"), "d");
    writeFile(QStringLiteral("src/build.o"), "o");
    writeFile(QStringLiteral("src/x.app/Contents/Info"), "i");
    writeFile(QStringLiteral("src/off/inner"), "n");
    writeFile(QStringLiteral("src/sub/notes.tmp"), "t");
    for (const QString& name : odd)
        writeFile(QStringLiteral("src/sub/") + name, name.toUtf8());
    // The target is relative to src, so the link leads to src/sub. The expected set names
    // src/linkdir alone, so a build that followed the link and stored the files of sub a second
    // time would fail the comparison.
    ASSERT_EQ(::symlink("sub", QFile::encodeName(src + QStringLiteral("/linkdir")).constData()), 0);
    writeFile(QStringLiteral("other/top.txt"), "top");

    CObjPointer<CBackup> backup = makeBackup(QStringLiteral("Mixed"), homePath(QStringLiteral("dest")));
    // Hidden files left out (the earlier default) and a pattern.
    backup->m_nFilters |= CBackup::filterPattern | CBackup::filterInvisible;
    // The bar separates two patterns: build.o falls to the first and sub/notes.tmp to the second,
    // one folder deeper, so the pattern has to work below the top level too.
    backup->setExcludePattern(QStringLiteral("*.o|*.tmp"));
    backup->addItemFromDisk(src);
    backup->addItemFromDisk(homePath(QStringLiteral("other/top.txt")));
    backup->refreshFromDisk(backup.get(), true, true, true);
    // Both pointers are used again after the build, so this test also relies on the build updating
    // the items in the tree rather than replacing them with new ones.
    CBackupItem* star = findItem(*backup, QStringLiteral("src/sub/*.txt"));
    CBackupItem* off = findItem(*backup, QStringLiteral("src/off"));
    ASSERT_TRUE(star && off);
    // Only the file whose name is literally *.txt is switched off. Were that name handed to tar as
    // a wildcard, b.txt and "with space.txt" in the same folder would vanish from the archive as
    // well, and the comparison of members would show it.
    star->setIncludeByUser(false);
    off->setIncludeByUser(false);

    buildSelected();
    // Calling back() on an empty vector is undefined, so a build that recorded nothing yields an
    // empty name here and a readable failure instead of a crash.
    EXPECT_EQ(lastStatus(), QStringLiteral("Building of backup archive \"%1\" has succeeded")
                                .arg(backup->m_aArchiveNames.empty() ? QString() : backup->m_aArchiveNames.back()));
    const QString archive = newestArchive(*backup);
    ASSERT_TRUE(QFileInfo::exists(archive));

    // Comparing whole sets catches missing members as well as extra ones, such as .hidden,
    // .DS_Store or the folder src/off. The second top-level item is stored as top.txt, without its
    // folder "other", because archive paths start at the item itself.
    QSet<QString> expected = {QStringLiteral("src"),
                              QStringLiteral("src/a.txt"),
                              QStringLiteral("src/linkdir"),
                              QStringLiteral("src/x.app"),
                              QStringLiteral("src/x.app/Contents"),
                              QStringLiteral("src/x.app/Contents/Info"),
                              QStringLiteral("src/sub"),
                              QStringLiteral("top.txt")};
    for (const QString& name : odd) {
        if (name != QLatin1String("*.txt"))
            expected.insert(QStringLiteral("src/sub/") + name);
    }
    EXPECT_EQ(members(archive), expected);

    // The tree follows the archive: every archived item is marked, with the
    // stored size, and no name appears twice.
    QStringList paths;
    collectTree(*backup, paths);
    EXPECT_EQ(QSet<QString>(paths.begin(), paths.end()).size(), paths.size())
        << paths.join(QLatin1Char('|')).toStdString();
    for (const QString& member : expected) {
        if (member.startsWith(QLatin1String("src/x.app/")))
            continue;  // inside a package shown as one file
        CBackupItem* item = member == QLatin1String("top.txt") ? findItem(*backup, QStringLiteral("top.txt"))
                                                               : findItem(*backup, member);
        ASSERT_TRUE(item) << member.toStdString();
        EXPECT_TRUE(item->hasAttr(CBackupItem::attrInArchive)) << member.toStdString();
        // QFileInfo::size() follows a symbolic link to its target and gives a folder the size of
        // its own disk entry, so the sizes of such items say nothing about what the archive
        // stores.
        if (!item->hasAttr(CBackupItem::attrDirectory) && !item->hasAttr(CBackupItem::attrSymLink)) {
            EXPECT_EQ(item->m_nSize, quint64(QFileInfo(item->getAbsolutePath()).size())) << member.toStdString();
        }
        EXPECT_TRUE(item->m_pModificationDate.isValid()) << member.toStdString();
    }
    EXPECT_FALSE(star->hasAttr(CBackupItem::attrInArchive));
    EXPECT_FALSE(off->hasAttr(CBackupItem::attrInArchive));
    EXPECT_TRUE(backup->m_aTmpFiles.empty());
}

// --- Methods -------------------------------------------------------------------

TEST_F(BuildTest, IncrementalArchivesOnlyNewAndChangedFiles) {
    // tar prints local wall-clock times: the comparison must hold in a zone
    // far from UTC as well (tar inherits the zone of the program).
    ScopedTimeZone scopedZone;
    // The second zone is behind UTC by hours and a half, so a listed local time taken for UTC
    // would shift the comparison by that much and could make an unchanged file look changed, or
    // the other way round.
    for (const char* zone : {"UTC0", "America/St_Johns"}) {
        SCOPED_TRACE(zone);
        scopedZone.set(zone);
        // The queue builds each selected backup, so the one of the previous zone must leave the
        // registry or it would be built again in this round.
        registry.removeAllBackups();
        // The slash in a zone name would add a folder level: America/St_Johns becomes
        // inc-America-St_Johns. Each zone thus has its own source and destination, and no archive
        // of the first round can serve as the base of the second.
        const QString top =
            QStringLiteral("inc-%1").arg(QString::fromLatin1(zone).replace(QLatin1Char('/'), QLatin1Char('-')));
        writeFile(top + QStringLiteral("/a.txt"), "a");
        writeFile(top + QStringLiteral("/sub/b.txt"), "b");
        CObjPointer<CBackup> backup = makeBackup(QStringLiteral("Inc"), homePath(QStringLiteral("dest-") + top));
        backup->m_nMethod = methodIncremental;
        backup->addItemFromDisk(homePath(top));
        const QString sub = top + QStringLiteral("/sub");

        // With no earlier archive to compare with, the first incremental build takes everything.
        buildSelected();
        EXPECT_EQ(members(newestArchive(*backup)),
                  (QSet<QString>{top, top + QStringLiteral("/a.txt"), sub, sub + QStringLiteral("/b.txt")}));

        buildSelected();
        ASSERT_EQ(backup->m_aArchiveNames.size(), 2u);
        // Unchanged files drop out, but folders are archived in each run, so an incremental
        // archive without changes is not an empty one.
        EXPECT_EQ(members(newestArchive(*backup)), (QSet<QString>{top, sub}));

        const QString a = homePath(top + QStringLiteral("/a.txt"));
        // The content stays the same, so the time alone has to mark a.txt as changed. Moving it 7
        // seconds on from its own old time spares the test a wait. The third archive must then
        // hold a.txt and the new c.txt but not b.txt.
        setMTime(a, QFileInfo(a).lastModified().addSecs(7));
        writeFile(sub + QStringLiteral("/c.txt"), "c");
        buildSelected();
        ASSERT_EQ(backup->m_aArchiveNames.size(), 3u);
        EXPECT_TRUE(backup->m_aArchiveNames.back().startsWith(QLatin1String("incr")));
        EXPECT_EQ(members(newestArchive(*backup)),
                  (QSet<QString>{top, top + QStringLiteral("/a.txt"), sub, sub + QStringLiteral("/c.txt")}));
    }
}

TEST_F(BuildTest, VersionsKeepEveryArchiveAndFullRetiresTheOlderOne) {
    writeFile(QStringLiteral("data/a.txt"), "a");
    const QString dest = homePath(QStringLiteral("dest"));

    CObjPointer<CBackup> versions = makeBackup(QStringLiteral("Vers"), dest);
    versions->m_nMethod = methodVersions;
    versions->addItemFromDisk(homePath(QStringLiteral("data")));
    buildSelected();
    buildSelected();
    ASSERT_EQ(versions->m_aArchiveNames.size(), 2u);
    for (const QString& name : versions->m_aArchiveNames) {
        EXPECT_TRUE(name.startsWith(QLatin1String("vers")));
        EXPECT_TRUE(QFileInfo::exists(CPath::join(versions->getAbsolutePathName(false, false), name)));
    }
    // Deselected, this backup is passed over by the later builds; the last check of the test shows
    // that its two archives stay recorded while the full backup beside it retires its own.
    versions->m_bSelected = false;

    CObjPointer<CBackup> full = makeBackup(QStringLiteral("Full"), dest, false);
    full->addItemFromDisk(homePath(QStringLiteral("data")));
    buildSelected();
    ASSERT_EQ(full->m_aArchiveNames.size(), 1u);
    const QString folder = full->getAbsolutePathName(false, false);
    const QString first = full->m_aArchiveNames.front();
    // The next three files test how far retiring reaches. A numbered volume and the zf_ companion
    // share the name of the first archive and must go with it; fun.tar begins much like a full
    // archive but belongs to the user and must stay.
    const QString base = CPath::deletingExtension(first);
    writeFile(QStringLiteral("dest/Full/") + base + QStringLiteral("2.tar"), "volume 2");
    writeFile(QStringLiteral("dest/Full/zf_") + first, "forks");
    writeFile(QStringLiteral("dest/Full/fun.tar"), "mine");

    buildSelected();
    ASSERT_EQ(full->m_aArchiveNames.size(), 1u);
    EXPECT_NE(full->m_aArchiveNames.front(), first);
    // Hidden files are listed too, so a leftover dot file of the build would break the exact
    // comparison. Both lists are sorted the same way because the archive's name, and with it its
    // place, depends on the time.
    QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    left.sort();
    QStringList expected{QStringLiteral("Full.bif"), QStringLiteral("fun.tar"), QStringLiteral("SHA256SUMS"),
                         full->m_aArchiveNames.front()};
    expected.sort();
    EXPECT_EQ(left, expected);
    EXPECT_EQ(versions->m_aArchiveNames.size(), 2u);
}

// Archive names go to the second: a second build in the same second waits
// for the next one instead of failing.
TEST_F(BuildTest, TwoBuildsInOneSecondBothMakeTheirArchive) {
    writeFile(QStringLiteral("data/a.txt"), "a");
    CBackup::m_pArchiveClock = nullptr;  // the real clock
    CObjPointer<CBackup> backup = makeBackup(QStringLiteral("Twice"), homePath(QStringLiteral("dest")));
    backup->m_nMethod = methodVersions;
    backup->addItemFromDisk(homePath(QStringLiteral("data")));
    // Start at the beginning of a second, so both builds fall into it.
    const qint64 second = QDateTime::currentSecsSinceEpoch();
    // Polling every 2 ms puts the start close behind the change of the second. On a slow machine
    // the second build may begin in a later second anyway; the checks then still hold, but the
    // wait for a free name is not exercised.
    while (QDateTime::currentSecsSinceEpoch() == second)
        QThread::msleep(2);
    buildSelected();
    buildSelected();
    ASSERT_EQ(backup->m_aArchiveNames.size(), 2u) << m_status.statusTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_NE(backup->m_aArchiveNames.at(0), backup->m_aArchiveNames.at(1));
    EXPECT_EQ(m_status.statusTexts().filter(QStringLiteral("has succeeded")).size(), 2);
    EXPECT_TRUE(m_status.statusTexts().filter(QStringLiteral("Failed")).isEmpty());
}

// Switched-off items whose names an exclude list cannot hold (a line break,
// a trailing blank) are left out all the same, and an unchanged one is not
// archived again by an incremental build.
TEST_F(BuildTest, OddNamesAreLeftOutExactly) {
    const QStringList odd = {QStringLiteral("line\nbreak.txt"), QStringLiteral("trailing blank "),
                             QStringLiteral("both\n ")};
    // The same names exist in both folders, so leaving files out by bare name instead of by full
    // path would also drop the ones under data/on and fail the test.
    for (const QString& name : odd) {
        writeFile(QStringLiteral("data/off/") + name, "switched off");
        writeFile(QStringLiteral("data/on/") + name, "kept");
    }
    writeFile(QStringLiteral("data/plain.txt"), "plain");
    CObjPointer<CBackup> backup = makeBackup(QStringLiteral("Odd"), homePath(QStringLiteral("dest")));
    backup->m_nMethod = methodIncremental;
    backup->addItemFromDisk(homePath(QStringLiteral("data")));
    backup->refreshFromDisk(backup.get(), true, false, false);
    for (const QString& name : odd) {
        CBackupItem* item = findItem(*backup, QStringLiteral("data/off/") + name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        item->setIncludeByUser(false);
    }

    buildSelected();
    ASSERT_EQ(backup->m_aArchiveNames.size(), 1u) << lastStatus().toStdString();
    EXPECT_TRUE(lastStatus().endsWith(QLatin1String("has succeeded"))) << lastStatus().toStdString();
    // data/off is expected although all its files are out: only the files were switched off, not
    // the folder.
    QSet<QString> expected{QStringLiteral("data"), QStringLiteral("data/off"), QStringLiteral("data/on"),
                           QStringLiteral("data/plain.txt")};
    for (const QString& name : odd)
        expected.insert(QStringLiteral("data/on/") + name);
    EXPECT_EQ(members(newestArchive(*backup)), expected);

    // Nothing changed: the next incremental archive holds the folders only.
    buildSelected();
    ASSERT_EQ(backup->m_aArchiveNames.size(), 2u);
    EXPECT_EQ(members(newestArchive(*backup)),
              (QSet<QString>{QStringLiteral("data"), QStringLiteral("data/off"), QStringLiteral("data/on")}));
}

namespace {

// Writes longer than limit bytes fail with "File too large" for the
// children started meanwhile (tar among them), as on a disk that is full.
class CFileSizeLimit {
public:
    // Ignoring SIGXFSZ is essential, as its default action ends the process that writes too much;
    // ignored, the write returns an error instead. Both the ignored signal and the limit pass to
    // child processes, which is how they reach tar. They also bind this process, so large test
    // files must be written before such an object exists.
    explicit CFileSizeLimit(rlim_t limit) {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered. With the hard limit left as it was, the destructor can
        // raise the soft one again without special rights.
        const struct rlimit small = {limit, m_saved.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    // The limit goes back first and the signal handling second; the other way round there would be
    // a moment in which a large write could end the test program.
    ~CFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    struct rlimit m_saved {};
    void (*m_oldHandler)(int) = nullptr;
};

}  // namespace

// An archive that tar could not write whole is no archive: the build has
// failed, nothing is recorded, the cut-off file goes, and the full archive
// made before it stays (retention never sees the new one).
TEST_F(BuildTest, AnArchiveCutOffByAWriteErrorIsNotRecorded) {
    writeFile(QStringLiteral("data/a.txt"), "a");
    for (const bool compressed : {true, false}) {
        SCOPED_TRACE(compressed);
        // Registry and status list are emptied for each round: the queue would otherwise build the
        // previous backup too, and the check that no text speaks of warnings looks through the
        // whole list.
        registry.removeAllBackups();
        m_status.m_aStatus.clear();
        CObjPointer<CBackup> backup = makeBackup(compressed ? QStringLiteral("Z") : QStringLiteral("T"),
                                                 homePath(QStringLiteral("dest")), compressed);
        backup->addItemFromDisk(homePath(QStringLiteral("data")));
        buildSelected();
        ASSERT_EQ(backup->m_aArchiveNames.size(), 1u);
        const QString good = backup->m_aArchiveNames.front();
        const QString folder = backup->getAbsolutePathName(false, false);
        // The bytes of the good archive are kept as well as its name, so that a failed build which
        // wrote over it would be noticed.
        const QByteArray goodBytes = readFile(CPath::join(folder, good));
        const QDateTime built = backup->m_pLastBuiltDate;

        // Data that does not compress, more than the archive may hold.
        QByteArray noise(3 * 1024 * 1024, Qt::Uninitialized);
        // A shift-and-xor generator with a fixed start value gives the same noise in each run. The
        // start must not be 0, since every later value would then be 0 too and the data would
        // compress to almost nothing.
        quint32 x = 2463534242u;
        for (char& c : noise) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            c = char(x);
        }
        writeFile(QStringLiteral("data/noise.bin"), noise);
        {
            // The limit needs a name and a block of its own: an unnamed object would be gone at
            // the end of its statement, before the build. The 3 MiB noise file is already written
            // here, and the archive fails at 1 MiB.
            const CFileSizeLimit limit(1024 * 1024);
            buildSelected();
        }
        const QStringList texts = m_status.statusTexts();
        ASSERT_FALSE(texts.isEmpty());
        EXPECT_TRUE(texts.last().endsWith(QLatin1String("has failed"))) << texts.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(texts.filter(QStringLiteral("completed with warnings")).isEmpty());
        EXPECT_EQ(backup->m_aArchiveNames, std::vector<QString>{good});
        EXPECT_EQ(backup->m_pLastBuiltDate, built);
        QStringList archives = QDir(folder).entryList({QStringLiteral("full*")}, QDir::Files);
        EXPECT_EQ(archives, QStringList{good});
        EXPECT_EQ(readFile(CPath::join(folder, good)), goodBytes);
        QFile::remove(homePath(QStringLiteral("data/noise.bin")));
    }
}

// --- Volumes -------------------------------------------------------------------

TEST_F(BuildTest, SizeLimitSplitsIntoVolumesThatTarRestores) {
    // Each step moves 7919 % 26 = 15 letters on: a, p, e, t. The three pieces begin with a, c and
    // e, so swapped or shifted pieces show in the final comparison. The largest product, 74999 *
    // 7919, is about 594 million and fits an int.
    QByteArray bytes;
    for (int i = 0; i < 3 * 25000; ++i)
        bytes += char('a' + (i * 7919) % 26);
    writeFile(QStringLiteral("big/one"), bytes.left(25000));
    writeFile(QStringLiteral("big/two"), bytes.mid(25000, 25000));
    writeFile(QStringLiteral("big/three"), bytes.mid(50000));
    CObjPointer<CBackup> backup = makeBackup(QStringLiteral("V"), homePath(QStringLiteral("d")), false);
    // 20 units of 1024 bytes are 20480 bytes, less than one of the 25000-byte files, so each file
    // has to run across a volume border.
    backup->m_nSizeLimit = 20;
    backup->addItemFromDisk(homePath(QStringLiteral("big")));

    buildSelected();
    ASSERT_EQ(backup->m_aArchiveNames.size(), 1u) << lastStatus().toStdString();
    const QString folder = backup->getAbsolutePathName(false, false);
    const QString base = CPath::deletingExtension(backup->m_aArchiveNames.front());
    QStringList volumes{CPath::join(folder, backup->m_aArchiveNames.front())};
    // The first volume has no number and the next ones are base2.tar, base3.tar and so on. The
    // loop stops at the first gap, so a missing volume shows up as too few volumes or as a failed
    // restore.
    for (int n = 2; QFileInfo::exists(CPath::join(folder, base + QString::number(n) + QStringLiteral(".tar"))); ++n)
        volumes.append(CPath::join(folder, base + QString::number(n) + QStringLiteral(".tar")));
    // The files alone hold 75000 bytes, and 75000 / 20480 is about 3.7, so fewer than 4 volumes
    // could not hold them.
    ASSERT_GE(volumes.size(), 4) << volumes.join(QLatin1Char(' ')).toStdString();
    for (const QString& volume : volumes)
        EXPECT_LE(QFileInfo(volume).size(), 20 * 1024);
    EXPECT_TRUE(QFileInfo::exists(CPath::join(folder, QStringLiteral("V.bif"))));
    EXPECT_TRUE(lastStatus().endsWith(QLatin1String("has succeeded"))) << lastStatus().toStdString();

    const QString out = homePath(QStringLiteral("out"));
    QDir().mkpath(out);
    // In multi-volume mode tar moves on to the next -f when a volume ends, so the volumes must be
    // passed in the order in which they were written.
    QStringList args{QStringLiteral("-x"), QStringLiteral("--multi-volume"), QStringLiteral("-C"), out};
    for (const QString& volume : volumes)
        args << QStringLiteral("-f") << volume;
    runTar(args);
    EXPECT_EQ(readFile(out + QStringLiteral("/big/one")) + readFile(out + QStringLiteral("/big/two")) +
                  readFile(out + QStringLiteral("/big/three")),
              bytes);
}

// tar cannot split a compressed archive: the build does not start.
TEST_F(BuildTest, CompressedWithSizeLimitFailsToStart) {
    writeFile(QStringLiteral("big/one"), "x");
    CObjPointer<CBackup> backup = makeBackup(QStringLiteral("Z"), homePath(QStringLiteral("d")), true);
    backup->m_nSizeLimit = 20;
    backup->addItemFromDisk(homePath(QStringLiteral("big")));
    buildSelected();
    // mid(1) skips the opening "Building backup" line, which appears even when the build is then
    // refused. The reason comes last and is also kept in the backup itself.
    EXPECT_EQ(m_status.statusTexts().mid(1),
              (QStringList{QStringLiteral("Failed to start building of backup \"Z\"."),
                           QStringLiteral("Compression cannot be used with a size limit: tar cannot split a compressed "
                                          "archive into volumes.")}));
    EXPECT_EQ(backup->m_sStartFailure, m_status.statusTexts().last());
    EXPECT_TRUE(backup->m_aArchiveNames.empty());
    // This holds whether or not the folder d/Z was made, since listing a missing folder gives an
    // empty list.
    EXPECT_TRUE(QDir(homePath(QStringLiteral("d/Z"))).entryList(QDir::Files).filter(QStringLiteral(".tgz")).isEmpty());
}

// --- Failures before tar -----------------------------------------------------

TEST_F(BuildTest, BuildsThatCannotStartReportAndLeaveTheCounterAtZero) {
    writeFile(QStringLiteral("data/a.txt"), "a");
    writeFile(QStringLiteral("plainfile"), "not a folder");
    const QString data = homePath(QStringLiteral("data"));

    enum Kind { unmounted, uncreatable, nothingIncluded, longPath, fitsPath, panelCancelled, panelChosen };
    struct Case {
        Kind kind;
        bool starts;
        QString extraStatus;
        QString reason;  // the line after "Failed to start building..."
    };
    // The archive path: location ("home/" and padding), "/", the name "P",
    // "/", 23 bytes of file name.
    const QString home = homePath();
    // Works back from 74 to the padding, counting bytes in UTF-8 rather than characters. With a
    // home path of 20 bytes it is 74 - 20 - 4 - 23 = 27. The 23 bytes fit a name such as
    // full20240301120000n.tar.
    const int pad74 = 74 - int(home.toUtf8().size()) - 1 - 1 - 1 - 1 - 23;
    // A long home path of the test run leaves no room for the padding; the test then stops here
    // instead of checking paths of the wrong length.
    ASSERT_GT(pad74, 2);
    const QString loc74 = home + QLatin1Char('/') + QString(pad74, QLatin1Char('l'));
    // One letter more makes the archive path 75 bytes, the shortest that is refused.
    const QString loc75 = home + QLatin1Char('/') + QString(pad74 + 1, QLatin1Char('l'));
    const Case cases[] = {
        {unmounted, false, {}, QStringLiteral("The volume \"NoSuchVk\" is not mounted.")},
        {uncreatable, false, QStringLiteral("Failed to create folder \"%1/P\".").arg(homePath("plainfile/loc")),
         QStringLiteral("The folder \"%1/P\" cannot be made.").arg(homePath("plainfile/loc"))},
        {nothingIncluded, false, {}, QStringLiteral("Nothing is included in the backup.")},
        {longPath,
         false,
         {},
         QStringLiteral("The archive path is too long for an archive in volumes (more than 74 bytes).")},
        {fitsPath, true, {}, {}},
        {panelCancelled, false, {}, QStringLiteral("The backup has no location: choose the folder for its archives.")},
        {panelChosen, true, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        m_status.m_aStatus.clear();
        m_status.m_aOutcomes.clear();
        m_pAlerts->clear();
        registry.removeAllBackups();
        CObjPointer<CBackup> backup = makeBackup(QStringLiteral("P"), QString(), false);
        backup->addItemFromDisk(data);
        switch (c.kind) {
        case unmounted:
            backup->setLocationDevice(QStringLiteral("NoSuchVk"), devLocalVolume);
            backup->setDestPath(QStringLiteral("/Volumes/NoSuchVk/b"));
            // Answers are planned before the build because the question comes up while it runs,
            // with nobody there to answer it.
            m_pAlerts->planAlertAnswer(1);  // "Cancel"
            break;
        case uncreatable:
            // plainfile is an ordinary file, so no folder can be made below it, whatever the
            // rights of the user running the test.
            backup->setDestPath(homePath(QStringLiteral("plainfile/loc")));
            break;
        case nothingIncluded:
            backup->setDestPath(homePath(QStringLiteral("d")));
            // The backup still has its only item, but switched off; the build has to count what is
            // included, not what is listed.
            backup->m_aItems.front()->setIncludeByUser(false);
            break;
        case longPath:
        case fitsPath:
            backup->setDestPath(c.kind == longPath ? loc75 : loc74);
            // The 74-byte rule concerns archives in volumes, so a size limit is needed for both
            // paths to meet it. The pair of 74 and 75 bytes pins the border from both sides.
            backup->m_nSizeLimit = 100;
            break;
        // Without a planned answer the panel counts as cancelled, and the location stays empty.
        case panelCancelled:
            break;
        case panelChosen:
            m_pAlerts->planPanelAnswer({homePath(QStringLiteral("chosen"))});
            QDir().mkpath(homePath(QStringLiteral("chosen")));
            break;
        }
        buildSelected();
        const QStringList texts = m_status.statusTexts();
        ASSERT_FALSE(texts.isEmpty());
        EXPECT_EQ(texts.first(), QStringLiteral("Building backup \"P\"..."));
        // The end as a value: one, the build's.
        const CTaskOutcome ended{CTaskOutcome::opBuild, c.starts ? CTaskOutcome::succeeded : CTaskOutcome::notStarted};
        EXPECT_EQ(m_status.m_aOutcomes, QList<CTaskOutcome>{ended});
        if (c.starts) {
            EXPECT_TRUE(texts.last().endsWith(QLatin1String("has succeeded"))) << texts.last().toStdString();
            EXPECT_EQ(backup->m_aArchiveNames.size(), 1u);
        } else {
            // Only the last two lines are compared, because a case may report more before them, as
            // the folder that could not be created does.
            EXPECT_EQ(texts.mid(texts.size() - 2),
                      (QStringList{QStringLiteral("Failed to start building of backup \"P\"."), c.reason}));
            EXPECT_EQ(backup->m_sStartFailure, c.reason);
            EXPECT_TRUE(backup->m_aArchiveNames.empty());
        }
        if (!c.extraStatus.isEmpty()) {
            EXPECT_TRUE(texts.contains(c.extraStatus)) << texts.join(QLatin1Char('|')).toStdString();
        }
        for (const auto& line : m_status.m_aStatus)
            EXPECT_TRUE(line.flag);
        EXPECT_EQ(CBackup::m_nTarRunning, 0);
        switch (c.kind) {
        case unmounted:
            ASSERT_EQ(m_pAlerts->alerts().size(), 1);
            EXPECT_EQ(m_pAlerts->alerts().first().title, QStringLiteral("Volume \"NoSuchVk\" has not mounted."));
            break;
        case longPath:
            ASSERT_EQ(m_pAlerts->alerts().size(), 1);
            // The alert names the real length of the path, here one byte over the border.
            EXPECT_TRUE(m_pAlerts->alerts().first().title.endsWith(QLatin1String(" - 75 symbols!")));
            break;
        case panelCancelled:
        case panelChosen:
            ASSERT_EQ(m_pAlerts->panels().size(), 1);
            EXPECT_EQ(m_pAlerts->panels().first().title, QStringLiteral("Choose folder where backup should be stored"));
            EXPECT_EQ(m_pAlerts->panels().first().prompt, QStringLiteral("Choose"));
            EXPECT_TRUE(m_pAlerts->panels().first().canChooseDirectories);
            if (c.kind == panelChosen) {
                EXPECT_EQ(backup->m_sDestPath, homePath(QStringLiteral("chosen")));
            }
            break;
        default:
            break;
        }
    }
}

TEST_F(BuildTest, ABuildWhileAnotherTarOperationIsCountedDoesNothing) {
    writeFile(QStringLiteral("data/a.txt"), "a");
    CObjPointer<CBackup> backup = makeBackup(QStringLiteral("B"), homePath(QStringLiteral("d")));
    backup->addItemFromDisk(homePath(QStringLiteral("data")));
    // The counter is static and shared by all backups, so setting it by hand looks to this one
    // like a tar at work elsewhere.
    CBackup::m_nTarRunning = 1;
    EXPECT_FALSE(backup->build(true));
    // The refused build must leave the count alone: lowering it would take away the entry of the
    // operation that is still running.
    EXPECT_EQ(CBackup::m_nTarRunning, 1);
    EXPECT_TRUE(m_status.m_aStatus.isEmpty());
    EXPECT_EQ(backup->m_pIBackup->cmdVectorSize(), 0u);
    // A static value outlives the test; left at 1 it would make later builds in this program do
    // nothing.
    CBackup::m_nTarRunning = 0;
}

TEST_F(BuildTest, DiscBackupBuildsInAFreshFolderUnderTmp) {
    writeFile(QStringLiteral("data/a.txt"), "a");
    CObjPointer<CBackup> backup = makeBackup(QStringLiteral("Disc"), QString());
    backup->setLocationDevice(QStringLiteral("Writer"), devDiscWriter);
    backup->addItemFromDisk(homePath(QStringLiteral("data")));
    buildSelected();
    const QString scratch = backup->m_sDestPath;
    // This must stay an ASSERT, as the folder is deleted with all its content at the end. Were the
    // path empty, QDir would mean the current folder, and the deletion would hit that instead.
    ASSERT_TRUE(scratch.startsWith(QLatin1String("/tmp/vk-disc-"))) << scratch.toStdString();
    ASSERT_EQ(backup->m_aArchiveNames.size(), 1u);
    EXPECT_TRUE(QFileInfo::exists(newestArchive(*backup)));
    // The run ends with the burn job of the backup.
    EXPECT_EQ(m_status.m_iBurnRequests, 1);
    EXPECT_EQ(registry.m_nProcessingMode, 5);
    ASSERT_EQ(registry.m_aBurnBackups.size(), 1u);
    EXPECT_EQ(registry.m_aBurnBackups.front(), backup);
    QDir(scratch).removeRecursively();
}

// --- Tar diagnostics and completion ------------------------------------------

TEST_F(BuildTest, TarDiagnosticsGiveCompletedWithWarnings) {
    writeFile(QStringLiteral("data/a.txt"), "a");
    const QString gone = writeFile(QStringLiteral("gone.txt"), "g");
    auto* raw = new CVanishingBackup(QStringLiteral("W"), gone);
    raw->setDestPath(homePath(QStringLiteral("d")));
    raw->m_bSelected = true;
    CObjPointer<CBackup> backup = addToRegistry(raw);
    backup->addItemFromDisk(homePath(QStringLiteral("data")));
    backup->addItemFromDisk(gone);
    buildSelected();
    // One unreadable file does not spoil the archive: unlike a write error, it leaves the archive
    // recorded, and only the outcome turns into a warning.
    ASSERT_EQ(backup->m_aArchiveNames.size(), 1u);
    // The outcome, then which file made it: the count and the first paths.
    const QStringList texts = m_status.statusTexts();
    // Needed before the index size - 2 below, which would be negative with fewer than two lines.
    ASSERT_GE(texts.size(), 2);
    EXPECT_EQ(texts.at(texts.size() - 2),
              QStringLiteral("Building of backup archive \"%1\" has completed with warnings or errors...")
                  .arg(backup->m_aArchiveNames.front()));
    EXPECT_EQ(lastStatus(), QStringLiteral("1 file could not be read: ") + gone);
    ASSERT_EQ(backup->problemFiles().size(), 1u);
    EXPECT_EQ(backup->problemFiles().front().path, gone);
    EXPECT_EQ(m_status.m_aOutcomes, (QList<CTaskOutcome>{{CTaskOutcome::opBuild, CTaskOutcome::warnings}}));
    EXPECT_EQ(members(newestArchive(*backup)), (QSet<QString>{"data", "data/a.txt"}));
}

TEST_F(BuildTest, CompletionRecordsTheArchiveAndSavesTheInfoFiles) {
    writeFile(QStringLiteral("data/a.txt"), "a");
    const QString backups = homePath(QStringLiteral("Library/Application Support/Velmora Kastell/Backups"));

    // In the first round the backups folder has no copy, so the build writes one equal to the file
    // beside the archive and the backup counts as saved. In the second a copy is already there: it
    // stays untouched and the backup remains modified.
    for (bool copyExists : {false, true}) {
        SCOPED_TRACE(copyExists);
        registry.removeAllBackups();
        m_status.m_aStatus.clear();
        const QString name = copyExists ? QStringLiteral("Kept") : QStringLiteral("Fresh");
        if (copyExists)
            writeFile(QStringLiteral("Library/Application Support/Velmora Kastell/Backups/Kept.bif"), "older copy");
        CObjPointer<CBackup> backup = makeBackup(name, homePath(QStringLiteral("d")));
        backup->addItemFromDisk(homePath(QStringLiteral("data")));
        buildSelected();
        ASSERT_EQ(backup->m_aArchiveNames.size(), 1u);
        const QString archive = newestArchive(*backup);
        // The build date is the file time of the archive, not the moment the completion step ran,
        // so the two can be compared exactly later.
        EXPECT_EQ(backup->m_pLastBuiltDate, QFileInfo(archive).lastModified());
        EXPECT_EQ(
            lastStatus(),
            QStringLiteral("Building of backup archive \"%1\" has succeeded").arg(backup->m_aArchiveNames.front()));
        // arg() replaces both places of %1, so Fresh gives d/Fresh/Fresh.bif.
        const QString beside = homePath(QStringLiteral("d/%1/%1.bif").arg(name));
        EXPECT_TRUE(QFileInfo::exists(beside));
        const QString copy = backups + QLatin1Char('/') + name + QStringLiteral(".bif");
        if (copyExists) {
            EXPECT_EQ(readFile(copy), QByteArray("older copy"));
            EXPECT_TRUE(backup->m_bModified);
        } else {
            EXPECT_EQ(readFile(copy), readFile(beside));
            EXPECT_FALSE(backup->m_bModified);
        }
        // What the copy says is what the backup now is.
        CBackup loaded(QStringLiteral("x"));
        ASSERT_TRUE(loaded.load(beside, true));
        EXPECT_EQ(loaded.m_aArchiveNames, backup->m_aArchiveNames);
    }
}

// The older full archive goes only once both info files record the new one.
// Without edits of the user's waiting to be saved, the end of the build
// saves the copy in the backups folder and retires the older archive at
// once; with such edits (the window's unsaved changes) the copy stays as
// the user saved it and the older archive stays until the next save.
TEST_F(BuildTest, RetentionWaitsUntilBothInfoFilesRecordTheNewArchive) {
    writeFile(QStringLiteral("data/a.txt"), "a");
    CObjPointer<CBackup> backup = makeBackup(QStringLiteral("Keep"), homePath(QStringLiteral("d")));
    backup->addItemFromDisk(homePath(QStringLiteral("data")));
    const QString folder = homePath(QStringLiteral("d/Keep"));
    const QString copy = homePath(QStringLiteral("Library/Application Support/Velmora Kastell/Backups/Keep.bif"));
    // Reads the folder anew at each call. Sorting by name also sorts by age, because the digits
    // after "full" are the time, so the older archive comes first.
    auto fullArchives = [&] { return QDir(folder).entryList({QStringLiteral("full*")}, QDir::Files, QDir::Name); };
    // Loads into a fresh backup, so the result is what the file says and not what the running
    // backup has in memory. EXPECT is used because ASSERT cannot leave a function that returns a
    // value.
    auto recordedIn = [](const QString& infoFile) {
        CObjPointer<CBackup> saved(new CBackup(QStringLiteral("x")));
        EXPECT_TRUE(saved->loadDefinition(infoFile));
        return saved->m_aArchiveNames;
    };

    buildSelected();
    buildSelected();
    ASSERT_EQ(backup->m_aArchiveNames.size(), 1u);
    const QString second = backup->m_aArchiveNames.front();
    EXPECT_EQ(fullArchives(), QStringList{second});
    EXPECT_EQ(recordedIn(copy), std::vector<QString>{second});
    EXPECT_EQ(recordedIn(folder + QStringLiteral("/Keep.bif")), std::vector<QString>{second});
    EXPECT_FALSE(backup->m_bModified);

    // This edit is what sets the third build apart from the first two: the backup now has a change
    // that the user has not saved.
    backup->setExcludePattern(QStringLiteral("*.o"));
    // Taken after the edit but before the build, to show that the build leaves the user's saved
    // copy alone byte for byte.
    const QByteArray savedCopy = readFile(copy);
    buildSelected();
    ASSERT_EQ(backup->m_aArchiveNames.size(), 2u);
    const QString third = backup->m_aArchiveNames.back();
    EXPECT_EQ(fullArchives(), (QStringList{second, third}));
    EXPECT_EQ(readFile(copy), savedCopy);
    EXPECT_EQ(recordedIn(folder + QStringLiteral("/Keep.bif")), (std::vector<QString>{second, third}));
    EXPECT_TRUE(backup->m_bModified);
    // The note that the new archive is not recorded in the backups folder yet.
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral(".vk-build-*")}, QDir::Files | QDir::Hidden).size(), 1);

    // Saving brings the copy up to date, which lets the second archive go. Both info files must
    // then name the third alone, so the one beside the archives is written again too, and the note
    // has done its duty.
    ASSERT_TRUE(backup->save());
    EXPECT_EQ(fullArchives(), QStringList{third});
    EXPECT_EQ(recordedIn(copy), std::vector<QString>{third});
    EXPECT_EQ(recordedIn(folder + QStringLiteral("/Keep.bif")), std::vector<QString>{third});
    EXPECT_TRUE(QDir(folder).entryList({QStringLiteral(".vk-build-*")}, QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(BuildTest, NoArchiveAfterTarGivesHasFailed) {
    CObjPointer<CBackup> backup = makeBackup(QStringLiteral("N"), homePath(QStringLiteral("d")));
    // The completion step is called directly, without a build before it. It lowers the counter, so
    // the counter must first be at 1, as it would be with a tar just ended.
    CBackup::m_nTarRunning = 1;
    const QString archive = homePath(QStringLiteral("d/N/full20240301120000n.tgz"));
    // The true result does not mean a good build: no file exists at this path, and the failure
    // shows only in the status line and the outcome.
    EXPECT_TRUE(backup->postBuildProcessing(&m_status, archive, false));
    EXPECT_EQ(CBackup::m_nTarRunning, 0);
    EXPECT_EQ(lastStatus(), QStringLiteral("Building of backup archive \"full20240301120000n.tgz\" has failed"));
    EXPECT_EQ(m_status.m_aOutcomes, (QList<CTaskOutcome>{{CTaskOutcome::opBuild, CTaskOutcome::failed}}));
    EXPECT_TRUE(backup->m_aArchiveNames.empty());
    // A failed first build leaves the date unset, so the backup still reads as not built.
    EXPECT_FALSE(backup->m_pLastBuiltDate.isValid());
}

}  // namespace
