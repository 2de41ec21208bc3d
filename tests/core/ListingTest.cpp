// Listing archives into a backup's tree with the real GNU tar: an archive
// made by plain tar, the archives each method lists, missing archives, and
// the listing that follows the import of an info file.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FlowTestSupport.h"
#include "QtPrinters.h"
#include "core/CBackupItem.h"
#include "platform/CPath.h"

namespace {

// Counts the items below a container at every depth by recursion. The container itself is not
// counted, and an empty one gives 0. A backup holding src, with a.txt and sub/b.txt in it, gives
// 4: src, a.txt, sub and b.txt.
int countItems(const CBackupItemsContainer& container) {
    int n = 0;
    for (const auto& child : container.m_aItems)
        n += 1 + countItems(*child);
    return n;
}

// Searches depth first and stops at the first item that carries the flag. A flagged file is found
// even if the folders above it are not flagged. An empty tree gives false.
bool anyInArchive(const CBackupItemsContainer& container) {
    for (const auto& child : container.m_aItems) {
        if (child->hasAttr(CBackupItem::attrInArchive) || anyInArchive(*child))
            return true;
    }
    return false;
}

// tar prints local wall-clock time; the tree keeps it as if it were UTC.
QDateTime asListed(qint64 seconds) {
    // In a zone two hours ahead of UTC, a file modified at 20:01 UTC is printed by tar as 22:01,
    // so the expected value is 22:01 marked as UTC.
    const QDateTime local = QDateTime::fromSecsSinceEpoch(seconds).toLocalTime();
    // Building a new value from the date and time only changes the label. Converting with toUTC()
    // would shift the clock back and never match the listing.
    return QDateTime(local.date(), local.time(), Qt::UTC);
}

class ListingTest : public FlowTest {
protected:
    // A fixed local time, so the dates do not depend on when the test runs: when(1) is 22:01 and
    // when(9) is 22:09 on the same day.
    QDateTime when(int minutes) const { return QDateTime(QDate(2022, 2, 2), QTime(22, 0, 0)).addSecs(60 * minutes); }

    // The time is set after the bytes are written, since writing would set it to the present
    // again.
    QString file(const QString& relative, const QByteArray& bytes, int minutes) {
        const QString path = writeFile(relative, bytes);
        setModified(path, when(minutes));
        return path;
    }

    // A backup whose tree holds only its top-level folder, with the given
    // archives recorded as if built.
    CObjPointer<CBackup> bareBackup(const QString& name, const QString& top, CBMethodType method) {
        CObjPointer<CBackup> backup = makeBackup(name, homePath(QStringLiteral("dest")));
        backup->m_nMethod = method;
        backup->insertNewItem(top, {})->setAttr(CBackupItem::attrDirectory, true);
        backup->setLastBuiltDate(QDateTime::currentDateTime());
        // No build runs for such a backup, so its folder has to be made here before tar can write
        // an archive into it. The caller still puts the archive there and adds its name.
        QDir().mkpath(backup->getAbsolutePathName(false, false));
        return backup;
    }

    // ASSERT macros need a void function and leave only that function. After a failure here the
    // calling test goes on, and its own checks fail next.
    void plainTar(const QStringList& arguments) {
        QProcess tar;
        tar.start(QStringLiteral(VK_GNU_TAR), arguments);
        // The exit code means something only once the process has ended, so the wait is checked
        // first.
        ASSERT_TRUE(tar.waitForFinished(30000));
        ASSERT_EQ(tar.exitCode(), 0) << tar.readAllStandardError().toStdString();
    }

    // Starts the listing and returns when the work is idle. The tree and the status lines may be
    // read only after that, because tar's output arrives while the event loop runs.
    void refresh(CBackup& backup) {
        backup.refreshFromSelectedArchive();
        ASSERT_TRUE(waitIdle());
    }

    // Keeps the order in which the lines were reported. Lines pile up over a test, so a test that
    // compares an exact list clears m_aStatus before the refresh.
    QStringList statusesBeginningWith(const QString& prefix) const {
        QStringList out;
        for (const QString& text : m_status.statusTexts()) {
            if (text.startsWith(prefix))
                out.append(text);
        }
        return out;
    }
};

TEST_F(ListingTest, AnArchiveMadeByPlainTarListsIntoTheTree) {
    const QString src = homePath(QStringLiteral("src"));
    file(QStringLiteral("src/a.txt"), "alpha", 1);
    file(QStringLiteral("src/sub/b.txt"), QByteArray(1234, 'b'), 2);
    file(QStringLiteral("src/sub/deeper/c d.txt"), QByteArray(77777, 'c'), 3);
    // GNU tar escapes a backslash and a newline in its listing, so that a member stays on one
    // line. The name has to be turned back into the one on disk for findItem to succeed below.
    file(QStringLiteral("src/sub/back\\slash\nbreak"), "odd", 4);
    file(QStringLiteral("src/caf\u00e9.txt"), "cafe", 5);
    file(QStringLiteral("src/._a.txt"), "apple double", 6);
    QDir().mkpath(src + QStringLiteral("/empty"));
    ASSERT_EQ(::symlink("a.txt", QFile::encodeName(src + QStringLiteral("/link")).constData()), 0);
    // A second name for the same file, not a copy. It makes tar store one of the two names as a
    // link.
    ASSERT_EQ(::link(QFile::encodeName(src + QStringLiteral("/a.txt")).constData(),
                     QFile::encodeName(src + QStringLiteral("/hard")).constData()),
              0);
    // Folders get their times last, because creating an entry in a folder changes that folder's
    // modification time.
    for (const char* folder : {"src/empty", "src/sub/deeper", "src/sub", "src"})
        setModified(homePath(QLatin1String(folder)), when(9));
    // Taken before the backup's folder and the archive exist, so it describes just the files made
    // above.
    const CTreeSnapshot disk = snapshotTree(homePath());

    CObjPointer<CBackup> backup = bareBackup(QStringLiteral("L"), src, methodFull);
    const QString archive =
        CPath::join(backup->getAbsolutePathName(false, false), QStringLiteral("full20240301120001n.tgz"));
    // With -C at the home folder the members are named src/..., the same relative paths that the
    // snapshot and findItem use.
    plainTar({QStringLiteral("-czf"), archive, QStringLiteral("-C"), homePath(), QStringLiteral("src")});
    backup->addArchName(CPath::lastComponent(archive));

    refresh(*backup);
    EXPECT_EQ(
        statusesBeginningWith(QStringLiteral("Retriev")),
        (QStringList{QStringLiteral("Retrieving information from archive \"full20240301120001n.tgz\"..."),
                     QStringLiteral("Retrieving information from archive \"full20240301120001n.tgz\" has succeeded")}));
    EXPECT_EQ(CBackup::m_nTarRunning, 0);

    int members = 0;
    for (auto it = disk.cbegin(); it != disk.cend(); ++it) {
        const QString path = QString::fromUtf8(it.key());
        if (!path.startsWith(QLatin1String("src/")))
            continue;
        const QString name = CPath::lastComponent(path);
        CBackupItem* item = findItem(*backup, path);
        // These entries are checked for absence and skipped before the count, so the total at the
        // end also shows that none slipped in under another name.
        if (name.startsWith(QLatin1String("._"))) {
            EXPECT_EQ(item, nullptr);
            continue;
        }
        ++members;
        // A fatal check, since the lines below dereference the item.
        ASSERT_TRUE(item) << path.toStdString();
        EXPECT_TRUE(item->hasAttr(CBackupItem::attrInArchive)) << path.toStdString();
        EXPECT_EQ(item->hasAttr(CBackupItem::attrDirectory), it->kind == 'd') << path.toStdString();
        EXPECT_EQ(item->hasAttr(CBackupItem::attrSymLink), it->kind == 'l') << path.toStdString();
        EXPECT_EQ(item->m_pModificationDate, asListed(it->mtime)) << path.toStdString();
        if (it->kind == 'f' && name != QLatin1String("hard") && name != QLatin1String("a.txt")) {
            EXPECT_EQ(item->m_nSize, quint64(it->content.size())) << path.toStdString();
        }
    }
    // a.txt and hard are one file: tar stores its content with whichever
    // name comes first and lists the other as a link to it.
    const quint64 aSize = findItem(*backup, QStringLiteral("src/a.txt"))->m_nSize;
    const quint64 hardSize = findItem(*backup, QStringLiteral("src/hard"))->m_nSize;
    // "alpha" has 5 bytes. Which name comes first depends on the order in which tar reads the
    // folder, so both outcomes are accepted, but the size must appear exactly once.
    EXPECT_TRUE((aSize == 5 && hardSize == 0) || (aSize == 0 && hardSize == 5)) << aSize << " " << hardSize;
    // The loop counts the ten entries below src that should be listed; the added 1 is src itself,
    // which the "src/" prefix leaves out. A duplicate or stray item would raise the total above
    // 11.
    EXPECT_EQ(countItems(*backup), 1 + members);
}

TEST_F(ListingTest, EachMethodListsItsArchives) {
    file(QStringLiteral("data/a.txt"), "a", 1);
    file(QStringLiteral("data/b.txt"), "b", 2);
    CObjPointer<CBackup> backup = makeBackup(QStringLiteral("V"), homePath(QStringLiteral("dest")));
    backup->m_nMethod = methodVersions;
    backup->addItemFromDisk(homePath(QStringLiteral("data")));
    buildSelected();
    // Written between the two builds, so only the second archive can hold it. The check on the
    // older archive below depends on this.
    file(QStringLiteral("data/c.txt"), "c", 3);
    buildSelected();
    ASSERT_EQ(backup->m_aArchiveNames.size(), 2u);
    const QString newest = backup->m_aArchiveNames.back();

    // No selection: only the newest, with "-tzvf".
    m_status.m_aStatus.clear();
    refresh(*backup);
    EXPECT_EQ(statusesBeginningWith(QStringLiteral("Retriev")),
              (QStringList{QStringLiteral("Retrieving information from archive \"%1\"...").arg(newest),
                           QStringLiteral("Retrieving information from archive \"%1\" has succeeded").arg(newest)}));

    // A selected archive that is gone is cleared; the newest is listed.
    backup->setSelectedArchive(QStringLiteral("vers20200101000000n.tgz"));
    m_status.m_aStatus.clear();
    refresh(*backup);
    // The selection must end up as a null string, not merely an empty one; isNull() is false for
    // "".
    EXPECT_TRUE(backup->m_sSelectedArchive.isNull());
    EXPECT_EQ(statusesBeginningWith(QStringLiteral("Retriev")).first(),
              QStringLiteral("Retrieving information from archive \"%1\"...").arg(newest));

    // The older archive, selected: c.txt is not in it.
    backup->setSelectedArchive(backup->m_aArchiveNames.front());
    refresh(*backup);
    EXPECT_TRUE(findItem(*backup, QStringLiteral("data/a.txt"))->hasAttr(CBackupItem::attrInArchive));
    // The item itself stays in the tree and findItem must still return it. Only its flag shows
    // that the listed archive lacks it.
    EXPECT_FALSE(findItem(*backup, QStringLiteral("data/c.txt"))->hasAttr(CBackupItem::attrInArchive));

    // A versions backup whose newest archive is missing keeps its flags.
    backup->setSelectedArchive(QString());
    // Index 1 is the newer of the two archives. With the selection reset, it is the one the
    // refresh looks for.
    QFile::remove(archivePath(*backup, 1));
    m_status.m_aStatus.clear();
    m_status.m_aOutcomes.clear();
    refresh(*backup);
    EXPECT_EQ(lastStatus(), QStringLiteral("The archive \"%1\" was not found.").arg(newest));
    // Exactly one outcome is expected, and it says that the listing did not start, so a missing
    // archive is still reported to whoever waits for a result.
    EXPECT_EQ(m_status.m_aOutcomes, (QList<CTaskOutcome>{{CTaskOutcome::opListing, CTaskOutcome::notStarted}}));
    EXPECT_TRUE(findItem(*backup, QStringLiteral("data/a.txt"))->hasAttr(CBackupItem::attrInArchive));
    EXPECT_EQ(CBackup::m_nTarRunning, 0);

    // A full backup whose archive is missing: reported, flags cleared.
    backup->m_nMethod = methodFull;
    // The remaining archive is reused under a full backup's name, so the next refresh has real
    // contents to list.
    QFile::rename(archivePath(*backup, 0),
                  CPath::join(backup->getAbsolutePathName(false, false), QStringLiteral("full20240301120009n.tgz")));
    backup->addArchName(QStringLiteral("full20240301120009n.tgz"));
    refresh(*backup);
    // Shows that the flags are set before the file is removed. Without this, finding none
    // afterwards would not prove that the refresh cleared them.
    EXPECT_TRUE(findItem(*backup, QStringLiteral("data/a.txt"))->hasAttr(CBackupItem::attrInArchive));
    QFile::remove(CPath::join(backup->getAbsolutePathName(false, false), QStringLiteral("full20240301120009n.tgz")));
    refresh(*backup);
    EXPECT_EQ(lastStatus(), QStringLiteral("The archive \"full20240301120009n.tgz\" was not found."));
    EXPECT_FALSE(anyInArchive(*backup));
}

TEST_F(ListingTest, AnIncrementalBackupListsEveryIncrementalArchive) {
    file(QStringLiteral("inc/a.txt"), "a", 1);
    CObjPointer<CBackup> backup = makeBackup(QStringLiteral("I"), homePath(QStringLiteral("dest")));
    backup->m_nMethod = methodIncremental;
    backup->addItemFromDisk(homePath(QStringLiteral("inc")));
    buildSelected();
    file(QStringLiteral("inc/b.txt"), "b", 2);
    buildSelected();
    ASSERT_EQ(backup->m_aArchiveNames.size(), 2u);

    backup->resetLocationInBackup();
    m_status.m_aStatus.clear();
    refresh(*backup);
    // Two archives with two lines each, one at the start and one on success, make 4.
    EXPECT_EQ(statusesBeginningWith(QStringLiteral("Retrieving information from archive \"incr")).size(), 4);
    EXPECT_TRUE(findItem(*backup, QStringLiteral("inc/a.txt"))->hasAttr(CBackupItem::attrInArchive));
    // b.txt did not exist at the first build, so its flag needs the second archive. Listing one
    // archive must not undo what the other has set.
    EXPECT_TRUE(findItem(*backup, QStringLiteral("inc/b.txt"))->hasAttr(CBackupItem::attrInArchive));

    // Every incremental archive missing: nothing listed, nothing said, the
    // flags as they were.
    for (size_t i = 0; i < 2; ++i)
        QFile::remove(archivePath(*backup, i));
    m_status.m_aStatus.clear();
    refresh(*backup);
    // Unlike the versions backup above, there is no "was not found" line here. The status was
    // cleared just before, so any line would come from this refresh.
    EXPECT_TRUE(m_status.m_aStatus.isEmpty());
    EXPECT_TRUE(findItem(*backup, QStringLiteral("inc/a.txt"))->hasAttr(CBackupItem::attrInArchive));
}

TEST_F(ListingTest, ImportingAnInfoFileListsItsArchiveIntoTheTree) {
    file(QStringLiteral("docs/a.txt"), "a", 1);
    file(QStringLiteral("docs/sub/b.txt"), "bb", 2);
    CObjPointer<CBackup> backup = makeBackup(QStringLiteral("Imp"), homePath(QStringLiteral("dest")));
    backup->addItemFromDisk(homePath(QStringLiteral("docs")));
    buildSelected();
    ASSERT_EQ(backup->m_aArchiveNames.size(), 1u);
    // An info file that knows only the top-level folder, with the files
    // gone from disk: only the listing can tell what the archive holds.
    CBackupItem* top = findItem(*backup, QStringLiteral("docs"));
    ASSERT_TRUE(top);
    // Emptied before saveTo, so that the info file is written without the children.
    top->removeAllItems();
    const QString info = homePath(QStringLiteral("dest/Imp/Imp.bif"));
    ASSERT_TRUE(backup->saveTo(info));
    // The first backup leaves the registry before another of the same name is added.
    registry.removeAllBackups();
    QDir(homePath(QStringLiteral("docs/sub"))).removeRecursively();
    QFile::remove(homePath(QStringLiteral("docs/a.txt")));

    CObjPointer<CBackup> imported = addToRegistry(new CBackup(QStringLiteral("Imp")));
    m_status.m_aStatus.clear();
    // No refresh is called in this test: load itself starts the listing and returns before it is
    // done, hence the wait before the tree is read.
    ASSERT_TRUE(imported->load(info, true));
    EXPECT_EQ(imported->m_sDestPath, homePath(QStringLiteral("dest")));
    ASSERT_TRUE(waitIdle());
    CBackupItem* b = findItem(*imported, QStringLiteral("docs/sub/b.txt"));
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->hasAttr(CBackupItem::attrInArchive));
    EXPECT_EQ(b->m_nSize, 2u);
    // The saved tree had no docs/sub, so this folder item, with its attribute, must have been
    // created from the listing.
    EXPECT_TRUE(findItem(*imported, QStringLiteral("docs/sub"))->hasAttr(CBackupItem::attrDirectory));
    EXPECT_EQ(lastStatus(), QStringLiteral("Retrieving information from archive \"%1\" has succeeded")
                                .arg(imported->m_aArchiveNames.back()));
}

TEST_F(ListingTest, VolumesAreListedAndAMissingVolumeEndsTheListingWithoutAQuestion) {
    QByteArray bytes;
    // Makes 75,000 bytes of repeatable letters: a, p, e and so on, since 7919 % 26 is 15. The
    // largest product, 74,999 * 7919 = 593,917,081, still fits in an int.
    for (int i = 0; i < 3 * 25000; ++i)
        bytes += char('a' + (i * 7919) % 26);
    file(QStringLiteral("big/one"), bytes.left(25000), 1);
    file(QStringLiteral("big/two"), bytes.mid(25000, 25000), 2);
    file(QStringLiteral("big/three"), bytes.mid(50000), 3);
    CObjPointer<CBackup> backup = makeBackup(QStringLiteral("V"), homePath(QStringLiteral("dest")), false);
    // Small enough that the three files do not fit into one volume; the check for the second
    // volume below confirms it.
    backup->m_nSizeLimit = 20;
    backup->addItemFromDisk(homePath(QStringLiteral("big")));
    buildSelected();
    ASSERT_EQ(backup->m_aArchiveNames.size(), 1u) << lastStatus().toStdString();
    const QString first = newestArchive(*backup);
    // Only the first volume is recorded in m_aArchiveNames. The next one is found by its name:
    // x.tar is followed by x2.tar.
    ASSERT_TRUE(QFileInfo::exists(CPath::deletingExtension(first) + QStringLiteral("2.tar")));

    backup->resetLocationInBackup();
    m_status.m_aStatus.clear();
    refresh(*backup);
    for (const char* name : {"big/one", "big/two", "big/three"}) {
        CBackupItem* item = findItem(*backup, QLatin1String(name));
        ASSERT_TRUE(item) << name;
        EXPECT_TRUE(item->hasAttr(CBackupItem::attrInArchive)) << name;
        // A file may be cut at the end of a volume and continued in the next. Its full size must
        // be listed, not that of one piece.
        EXPECT_EQ(item->m_nSize, 25000u) << name;
    }
    EXPECT_EQ(
        lastStatus(),
        QStringLiteral("Retrieving information from archive \"%1\" has succeeded").arg(CPath::lastComponent(first)));

    // The second volume gone: the listing ends there, nobody is asked, and
    // what the first volume holds is known.
    ASSERT_TRUE(
        QFile::rename(CPath::deletingExtension(first) + QStringLiteral("2.tar"), homePath(QStringLiteral("away"))));
    backup->resetLocationInBackup();
    // Cleared so that the empty list below speaks for this refresh alone.
    m_pAlerts->clear();
    refresh(*backup);
    EXPECT_TRUE(m_pAlerts->alerts().isEmpty());
    // Only the folder is checked, as its entry comes before its files and so lies in the first
    // volume. Which files are there as well depends on the order tar read them in.
    EXPECT_TRUE(findItem(*backup, QStringLiteral("big"))->hasAttr(CBackupItem::attrInArchive));
    // A listing that ends early must still bring the count of running tars back to 0.
    EXPECT_EQ(CBackup::m_nTarRunning, 0);
}

}  // namespace
