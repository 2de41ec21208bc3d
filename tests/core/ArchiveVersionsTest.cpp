// The versions of a file across a backup's archives and the search of names
// across them: answered from the archive marks the builds and listings keep
// in the tree (and in both info-file forms), with the real GNU tar; archives
// the marks do not cover are listed with tar once.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "FlowTestSupport.h"
#include "QtPrinters.h"
#include "TempHome.h"
#include "core/CArchiveFinder.h"
#include "core/CArchiveMarks.h"
#include "core/CBackupItem.h"
#include "platform/CPath.h"

namespace {

// --- The marks themselves (no tar) --------------------------------------------

class ArchiveMarksTest : public TempHome {};

TEST_F(ArchiveMarksTest, AnArchiveKeyIsItsKindAndTimeOfBuild) {
    struct Case {
        const char* name;
        qint64 key;
    };
    const Case cases[] = {
        {"full20261216101500n.tgz", 120261216101500LL},
        {"incr20261216101500n.tar", 220261216101500LL},
        {"vers20261216101500n.tar.zst", 320261216101500LL},
        {"incr20261216101500n2.tgz", 220261216101500LL},
        {"zf_incr20261216101500n.tgz", 0},
        {"incr2026121610150xn.tgz", 0},
        {"Docs.bif", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CArchiveMarks::archiveKey(QString::fromLatin1(c.name)), c.key);
    }
}

// Both info-file forms keep each item's marks and the marked archives that
// are still recorded; a mark set again for an archive replaces the old one.
TEST_F(ArchiveMarksTest, BothInfoFileFormsKeepTheMarks) {
    const QString first = QStringLiteral("incr20261216101500n.tgz");
    const QString second = QStringLiteral("incr20261216102000n.tgz");
    const QString retired = QStringLiteral("incr20261201000000n.tgz");
    CObjPointer<CBackup> b(new CBackup(QStringLiteral("Marks")));
    b->m_nMethod = methodIncremental;
    b->addArchName(first);
    b->addArchName(second);
    b->m_aMarkedArchives = {first, second, retired};
    CObjPointer<CBackupItem> top = b->insertNewItem(QStringLiteral("/home/u/Tree"), {});
    top->setAttr(CBackupItem::attrDirectory, true);
    CObjPointer<CBackupItem> file = top->insertNewItem(QStringLiteral("Tree/caf\u00e9 \u00fcber.txt"), top);
    file->archiveMarks().set({CArchiveMarks::archiveKey(first), 5, 1700000000, false});
    file->archiveMarks().set({CArchiveMarks::archiveKey(second), 1, 1700000100, false});
    file->archiveMarks().set({CArchiveMarks::archiveKey(second), 12, 1700000200, false});
    top->archiveMarks().set({CArchiveMarks::archiveKey(first), 0, 1600000000, true});
    ASSERT_EQ(file->m_aArchiveMarks.marks().size(), 2u);
    EXPECT_EQ(file->m_aArchiveMarks.find(CArchiveMarks::archiveKey(second))->m_nSize, 12u);

    for (const QString& name : {QStringLiteral("Marks.bif"), QStringLiteral("Marks.bifx")}) {
        SCOPED_TRACE(name.toStdString());
        const QString path = homePath(name);
        ASSERT_TRUE(b->saveTo(path));
        CObjPointer<CBackup> copy(new CBackup(QStringLiteral("x")));
        ASSERT_TRUE(copy->load(path, false));
        EXPECT_EQ(copy->m_aMarkedArchives, (QStringList{first, second}));
        ASSERT_EQ(copy->m_aItems.size(), 1u);
        const CBackupItem& copyTop = *copy->m_aItems.front();
        ASSERT_FALSE(copyTop.m_aArchiveMarks.isEmpty());
        EXPECT_EQ(copyTop.m_aArchiveMarks.toText(), top->m_aArchiveMarks.toText());
        ASSERT_EQ(copyTop.m_aItems.size(), 1u);
        ASSERT_FALSE(copyTop.m_aItems.front()->m_aArchiveMarks.isEmpty());
        EXPECT_EQ(copyTop.m_aItems.front()->m_aArchiveMarks.toText(), file->m_aArchiveMarks.toText());
        copy->removeAllItems();
    }
    b->removeAllItems();
}

// --- Whole backups with the real tar ------------------------------------------

class ArchiveVersionsTest : public FlowTest {
protected:
    QDateTime when(int minutes) const { return QDateTime(QDate(2024, 3, 1), QTime(9, 0, 0)).addSecs(60 * minutes); }
    void put(const QString& relative, const QByteArray& bytes, int minutes) {
        setModified(writeFile(relative, bytes), when(minutes));
    }
    // The incremental backup "Inc" of ~/data built three times: doc.txt
    // changed before each build, keep.txt never, gone.txt deleted after the
    // first build.
    CObjPointer<CBackup> threeBuilds() {
        put(QStringLiteral("data/doc.txt"), "one", 1);
        put(QStringLiteral("data/keep.txt"), "kept", 1);
        put(QStringLiteral("data/sub/gone.txt"), "deleted later", 1);
        CObjPointer<CBackup> backup = makeBackup(QStringLiteral("Inc"), homePath(QStringLiteral("dest")));
        backup->m_nMethod = methodIncremental;
        backup->addItemFromDisk(homePath(QStringLiteral("data")));
        buildSelected();
        put(QStringLiteral("data/doc.txt"), "version two", 2);
        EXPECT_TRUE(QFile::remove(homePath(QStringLiteral("data/sub/gone.txt"))));
        buildSelected();
        put(QStringLiteral("data/doc.txt"), "the third version", 3);
        buildSelected();
        EXPECT_EQ(backup->m_aArchiveNames.size(), 3u);
        return backup;
    }
    QStringList archiveNames(const CBackup& backup) const {
        return QStringList(backup.m_aArchiveNames.begin(), backup.m_aArchiveNames.end());
    }
    static void expectSameHits(const std::vector<CArchiveHit>& found, const std::vector<CArchiveHit>& expected) {
        ASSERT_EQ(found.size(), expected.size());
        for (size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].m_sArchive, expected[i].m_sArchive);
            EXPECT_EQ(found[i].m_sMember, expected[i].m_sMember);
            EXPECT_EQ(found[i].m_nSize, expected[i].m_nSize);
            EXPECT_EQ(found[i].m_pModificationDate, expected[i].m_pModificationDate);
        }
    }
    // Forgets the marks, as in an info file of an earlier version.
    static void forgetMarks(CBackup& backup) {
        backup.m_aMarkedArchives.clear();
        backup.walkItems([](CBackupItem& item) {
            item.m_aArchiveMarks.clear();
            return true;
        });
    }
};

TEST_F(ArchiveVersionsTest, AFileChangedInThreeBuildsHasThreeVersionsEachRestoredByteForByte) {
    CObjPointer<CBackup> backup = threeBuilds();
    const QStringList chain = archiveNames(*backup);
    EXPECT_EQ(backup->m_aMarkedArchives.size(), 3);

    CArchiveFinder finder(*backup);
    const std::vector<CArchiveHit> versions = finder.versionsOf(homePath(QStringLiteral("data/doc.txt")));
    EXPECT_TRUE(finder.m_aListed.isEmpty()) << "answered without tar";
    ASSERT_EQ(versions.size(), 3u);
    const QByteArray contents[] = {"the third version", "version two", "one"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const CArchiveHit& hit = versions[size_t(i)];
        EXPECT_EQ(hit.m_sArchive, chain.at(2 - i));
        EXPECT_EQ(hit.m_sMember, QStringLiteral("data/doc.txt"));
        EXPECT_EQ(hit.m_sPath, homePath(QStringLiteral("data/doc.txt")));
        EXPECT_EQ(hit.m_nSize, quint64(contents[i].size()));
        EXPECT_EQ(hit.m_pModificationDate, when(3 - i));
        EXPECT_EQ(hit.m_bDiffersFromDisk, i != 0);
        // Each version restores, from its own archive, to what it was.
        const QString out = homePath(QStringLiteral("out%1").arg(i));
        backup->setSelectedArchive(hit.m_sArchive);
        restoreSelected(out, QStringList{hit.m_sMember});
        EXPECT_EQ(readFile(CPath::join(out, hit.m_sMember)), contents[i]);
    }
    // A file never changed is in the first archive only; the member name
    // answers as the path does.
    const std::vector<CArchiveHit> kept = finder.versionsOf(QStringLiteral("data/keep.txt"));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.front().m_sArchive, chain.first());
    EXPECT_FALSE(kept.front().m_bDiffersFromDisk);
    EXPECT_TRUE(finder.versionsOf(homePath(QStringLiteral("elsewhere/doc.txt"))).empty());
    EXPECT_TRUE(finder.versionsOf(QStringLiteral("data/nothing.txt")).empty());
}

TEST_F(ArchiveVersionsTest, SearchFindsAFileDeletedTwoBuildsAgoInTheArchiveThatHoldsIt) {
    CObjPointer<CBackup> backup = threeBuilds();
    const QStringList chain = archiveNames(*backup);
    CArchiveFinder finder(*backup);
    const std::vector<CArchiveHit> gone = finder.find(QStringLiteral("GONE*"));
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone.front().m_sArchive, chain.first());
    EXPECT_EQ(gone.front().m_sMember, QStringLiteral("data/sub/gone.txt"));
    EXPECT_EQ(gone.front().m_nSize, 13u);
    EXPECT_TRUE(gone.front().m_bDiffersFromDisk);
    backup->setSelectedArchive(gone.front().m_sArchive);
    restoreSelected(homePath(QStringLiteral("back")), QStringList{gone.front().m_sMember});
    EXPECT_EQ(readFile(homePath(QStringLiteral("back/data/sub/gone.txt"))), QByteArray("deleted later"));

    // Newest archive first, then by name; a text without wildcards is
    // found inside names; nothing found is an empty answer.
    const std::vector<CArchiveHit> texts = finder.find(QStringLiteral("*.txt"));
    QStringList seen;
    for (const CArchiveHit& hit : texts)
        seen.append(hit.m_sArchive.left(18) + QLatin1Char(' ') + hit.m_sMember);
    const auto at = [&](int i) { return chain.at(i).left(18) + QLatin1Char(' '); };
    EXPECT_EQ(seen, (QStringList{at(2) + "data/doc.txt", at(1) + "data/doc.txt", at(0) + "data/doc.txt",
                                 at(0) + "data/keep.txt", at(0) + "data/sub/gone.txt"}));
    EXPECT_EQ(finder.find(QStringLiteral("eep")).size(), 1u);
    EXPECT_TRUE(finder.find(QStringLiteral("*.odt")).empty());
}

// Archives the info file does not describe (an earlier version's file, an
// imported backup) are listed with tar once; the tree keeps showing what it
// showed, and the info file then answers alone.
TEST_F(ArchiveVersionsTest, ArchivesWithoutMarksAreListedOnceAndTheInfoFileAnswersAfter) {
    CObjPointer<CBackup> backup = threeBuilds();
    CArchiveFinder marked(*backup);
    const std::vector<CArchiveHit> expected = marked.find(QStringLiteral("*"));
    ASSERT_FALSE(expected.empty());

    forgetMarks(*backup);
    // A tree that never saw the deleted file (an imported backup's).
    {
        CArchiveFinder lookup(*backup);
        CObjPointer<CBackupItem> gone = lookup.itemOf(QStringLiteral("data/sub/gone.txt"));
        ASSERT_TRUE(gone);
        gone->getParent()->removeItem(gone);
    }
    const QString infoFile = homePath(QStringLiteral("Inc-old.bif"));
    ASSERT_TRUE(backup->saveTo(infoFile));
    CObjPointer<CBackup> old = addToRegistry(new CBackup(QStringLiteral("Old")));
    ASSERT_TRUE(old->load(infoFile, true));
    old->setDestPath(backup->m_sDestPath);
    old->setName(QStringLiteral("Inc"));
    ASSERT_EQ(old->m_aArchiveNames.size(), 3u);
    CArchiveFinder finder(*old);
    EXPECT_EQ(finder.unmarkedArchives().size(), 3);
    CObjPointer<CBackupItem> doc = finder.itemOf(QStringLiteral("data/doc.txt"));
    ASSERT_TRUE(doc);
    const quint32 flags = doc->m_nAttributes;
    const quint64 size = doc->m_nSize;
    ASSERT_EQ(finder.itemOf(QStringLiteral("data/sub/gone.txt")), CObjPointer<CBackupItem>());

    const std::vector<CArchiveHit> found = finder.find(QStringLiteral("*"));
    EXPECT_EQ(finder.m_aListed.size(), 3);
    EXPECT_TRUE(finder.m_aErrors.isEmpty()) << finder.m_aErrors.join(QLatin1Char('\n')).toStdString();
    expectSameHits(found, expected);
    EXPECT_EQ(doc->m_nAttributes, flags);
    EXPECT_EQ(doc->m_nSize, size);
    CObjPointer<CBackupItem> gone = finder.itemOf(QStringLiteral("data/sub/gone.txt"));
    ASSERT_TRUE(gone);
    EXPECT_FALSE(gone->hasAttr(CBackupItem::attrInArchive));

    // Saved and loaded again, nothing is listed any more.
    const QString again = homePath(QStringLiteral("Inc-again.bifx"));
    ASSERT_TRUE(old->saveTo(again));
    CObjPointer<CBackup> reloaded = addToRegistry(new CBackup(QStringLiteral("Reloaded")));
    ASSERT_TRUE(reloaded->load(again, true));
    CArchiveFinder quiet(*reloaded);
    EXPECT_TRUE(quiet.unmarkedArchives().isEmpty());
    EXPECT_EQ(quiet.versionsOf(QStringLiteral("data/doc.txt")).size(), 3u);
    EXPECT_TRUE(quiet.m_aListed.isEmpty());

    // A missing archive is named and left out.
    forgetMarks(*reloaded);
    reloaded->setDestPath(backup->m_sDestPath);
    reloaded->setName(QStringLiteral("Inc"));
    ASSERT_TRUE(QFile::remove(CPath::join(backup->getAbsolutePathName(false, false), archiveNames(*backup).at(1))));
    CArchiveFinder partial(*reloaded);
    EXPECT_EQ(partial.versionsOf(QStringLiteral("data/doc.txt")).size(), 2u);
    ASSERT_EQ(partial.m_aErrors.size(), 1);
    EXPECT_TRUE(partial.m_aErrors.first().contains(archiveNames(*backup).at(1)));
}

// The browser's listing of the archives (through the tar driver's queue)
// marks them as the builds did: the questions are answered without tar.
TEST_F(ArchiveVersionsTest, AListingOfTheArchivesMarksThemAsTheBuildsDid) {
    CObjPointer<CBackup> backup = threeBuilds();
    CArchiveFinder marked(*backup);
    const std::vector<CArchiveHit> expected = marked.find(QStringLiteral("*"));
    forgetMarks(*backup);
    backup->setSelectedArchive(QString());  // every incremental archive
    backup->refreshFromSelectedArchive();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(backup->m_aMarkedArchives.size(), 3);
    CArchiveFinder finder(*backup);
    EXPECT_TRUE(finder.unmarkedArchives().isEmpty());
    expectSameHits(finder.find(QStringLiteral("*")), expected);
    EXPECT_TRUE(finder.m_aListed.isEmpty());
}

}  // namespace
