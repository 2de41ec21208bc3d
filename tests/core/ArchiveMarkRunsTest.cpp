// Runs of archive marks: an item held unchanged by a row of archives costs
// one mark, and the versions of a file answer as if each archive had its
// own (archives retired or read again trim and split the runs; both
// info-file forms keep them). Builds are played through the marking calls
// the tar log makes, without tar.
#include <QFileInfo>
#include <QTimeZone>
#include <gtest/gtest.h>

#include "FlowTestSupport.h"
#include "QtPrinters.h"
#include "TempHome.h"
#include "core/CArchiveFinder.h"
#include "core/CArchiveMarks.h"
#include "core/CBackupItem.h"

namespace {

// Plays numbered builds against a small backup of one folder and one file, then checks how many
// archive marks result and which versions they answer. The helper build() lists the archive and
// notes both items between the begin and end calls, so archive list, item values and marks stay in
// step. Answers come back through versions(), which turns archive names into build numbers again,
// and expected() writes the same form from runs. A further case reads the text form alone, and a
// flow test repeats the idea with files on disk and real builds.
class ArchiveMarkRunsTest : public TempHome {
protected:
    void SetUp() override {
        TempHome::SetUp();
        m_pBackup = CObjPointer<CBackup>(new CBackup(QStringLiteral("Runs")));
        m_pBackup->m_nMethod = methodVersions;
        m_pTop = m_pBackup->insertNewItem(QStringLiteral("/home/u/Tree"), {});
        m_pTop->setAttr(CBackupItem::attrDirectory, true);
        // The child's name starts with the folder's own name, Tree, while the finder is asked for
        // the full path /home/u/Tree/a.txt.
        m_pFile = m_pTop->insertNewItem(QStringLiteral("Tree/a.txt"), m_pTop);
    }
    void TearDown() override {
        m_pBackup->removeAllItems();
        TempHome::TearDown();
    }
    // The archive of build n (1, 2, ...), one minute apart.
    static QString archiveOf(int n) {
        // Build 1 gives vers20260101100100n.tar and build 100 gives vers20260101114000n.tar, so
        // the names sort in build order.
        const QDateTime at = QDateTime(QDate(2026, 1, 1), QTime(10, 0, 0)).addSecs(60 * n);
        return QStringLiteral("vers") + at.toString(QStringLiteral("yyyyMMddhhmmss")) + QStringLiteral("n.tar");
    }
    // Build n: the file has size and date given, the folder is unchanged.
    void build(int n, quint64 size, qint64 seconds,
               CBackupTaskDesc::TaskOperation operation = CBackupTaskDesc::opBuild) {
        const QString name = archiveOf(n);
        // The binary search relies on the list being sorted by the same comparison. An archive
        // already listed is not added again, which lets a test list it first and mark it later.
        if (!std::binary_search(m_pBackup->m_aArchiveNames.begin(), m_pBackup->m_aArchiveNames.end(), name,
                                &CBackup::strLessFunc))
            m_pBackup->addArchName(name);
        m_pBackup->beginArchiveMarks(name, operation);
        // A fixed date keeps the folder's mark the same from build to build, so the folder should
        // stay at one run whatever the file does.
        m_pTop->setModificationDate(QDateTime::fromSecsSinceEpoch(1600000000, QTimeZone::utc()));
        m_pBackup->noteArchiveMark(*m_pTop);
        // Size and date have to be set before the file is noted, since noteArchiveMark() is handed
        // nothing but the item.
        m_pFile->m_nSize = size;
        m_pFile->setModificationDate(QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc()));
        m_pBackup->noteArchiveMark(*m_pFile);
        m_pBackup->endArchiveMarks(name, operation, false);
    }
    // The file's versions, newest first, as "build:size".
    QStringList versions(CBackup& backup) const {
        CArchiveFinder finder(backup);
        QStringList found;
        for (const CArchiveHit& hit : finder.versionsOf(QStringLiteral("/home/u/Tree/a.txt"), false)) {
            // Tries the numbers 0 to 199 until the name matches. An archive name from outside that
            // range comes out as 200, which no expectation contains.
            int n = 0;
            while (n < 200 && archiveOf(n) != hit.m_sArchive)
                ++n;
            found.append(QStringLiteral("%1:%2").arg(n).arg(hit.m_nSize));
        }
        return found;
    }
    // Builds from..to (newest first) each holding the file with size.
    static QStringList expected(std::initializer_list<std::tuple<int, int, int>> runs) {
        QStringList list;
        for (const auto& [from, to, size] : runs) {
            // Counts down inside a run, so {3, 6, 22} becomes 6:22, 5:22, 4:22, 3:22. The runs
            // themselves must be passed newest first to match versions().
            for (int n = to; n >= from; --n)
                list.append(QStringLiteral("%1:%2").arg(n).arg(size));
        }
        return list;
    }
    size_t markCount() const { return m_pFile->m_aArchiveMarks.marks().size(); }

    CObjPointer<CBackup> m_pBackup;
    CObjPointer<CBackupItem> m_pTop;
    CObjPointer<CBackupItem> m_pFile;
};

TEST_F(ArchiveMarkRunsTest, AFileUnchangedInAHundredBuildsIsOneMark) {
    for (int n = 1; n <= 100; ++n)
        build(n, 7, 1700000000);
    EXPECT_EQ(markCount(), 1u);
    ASSERT_FALSE(m_pTop->m_aArchiveMarks.isEmpty());
    EXPECT_EQ(m_pTop->m_aArchiveMarks.marks().size(), 1u);
    // The reference stays good because no further build or removal touches the marks before the
    // test ends.
    const CArchiveMark& run = m_pFile->m_aArchiveMarks.marks().front();
    EXPECT_EQ(run.m_nArchive, CArchiveMarks::archiveKey(archiveOf(1)));
    EXPECT_EQ(run.m_nLastArchive, CArchiveMarks::archiveKey(archiveOf(100)));
    // Build 50 is neither end of the run, so finding it shows that lookup goes by range; the
    // address shows that it is the same mark.
    EXPECT_EQ(m_pFile->m_aArchiveMarks.find(CArchiveMarks::archiveKey(archiveOf(50))), &run);
    // One stored mark still has to answer as a hundred separate versions, 100:7 down to 1:7.
    EXPECT_EQ(versions(*m_pBackup), expected({{1, 100, 7}}));
}

TEST_F(ArchiveMarkRunsTest, AFileChangedInBuildsThreeAndSevenOfTenIsThreeRuns) {
    // Builds 1 and 2 hold size 1, builds 3 to 6 size 22, builds 7 to 10 size 333; the date changes
    // at the same two steps.
    for (int n = 1; n <= 10; ++n)
        build(n, n < 3 ? 1 : n < 7 ? 22 : 333, n < 3 ? 1700000000 : n < 7 ? 1700000300 : 1700000700);
    EXPECT_EQ(markCount(), 3u);
    EXPECT_EQ(versions(*m_pBackup), expected({{7, 10, 333}, {3, 6, 22}, {1, 2, 1}}));
    // The same size with another date is another version.
    build(11, 333, 1700001100);
    EXPECT_EQ(markCount(), 4u);
}

TEST_F(ArchiveMarkRunsTest, RetiredArchivesTrimAndSplitTheRuns) {
    for (int n = 1; n <= 10; ++n)
        build(n, 5, 1700000000);
    // A retired middle archive is no longer claimed; retired ends trim.
    m_pBackup->removeArchName(archiveOf(5));
    // Build 5 drops out of the answers while the builds on both sides of it remain.
    EXPECT_EQ(versions(*m_pBackup), expected({{6, 10, 5}, {1, 4, 5}}));
    m_pBackup->removeArchName(archiveOf(1));
    m_pBackup->removeArchName(archiveOf(10));
    build(11, 5, 1700000000);
    // Build 10 is gone as well, so build 11 follows 9 in the answers.
    EXPECT_EQ(versions(*m_pBackup), expected({{11, 11, 5}, {6, 9, 5}, {2, 4, 5}}));
    // Still one mark, from build 2 to build 11. The gaps at 5 and 10 show in the answers without
    // splitting the run, because those archives are no longer listed.
    ASSERT_EQ(markCount(), 1u);
    EXPECT_EQ(m_pFile->m_aArchiveMarks.marks().front().m_nArchive, CArchiveMarks::archiveKey(archiveOf(2)));

    // The archive comes back (imported): unmarked, the run does not claim
    // it; once listed, the run is split around it.
    m_pBackup->addArchName(archiveOf(5));
    EXPECT_EQ(versions(*m_pBackup), expected({{11, 11, 5}, {6, 9, 5}, {2, 4, 5}}));
    // The archive is already in the list, so this adds no name and just marks it. Size and date
    // both differ from the run's, so the two cannot merge.
    build(5, 99, 1690000000, CBackupTaskDesc::opRetrieve);
    EXPECT_EQ(versions(*m_pBackup), expected({{11, 11, 5}, {6, 9, 5}, {5, 5, 99}, {2, 4, 5}}));
    // The run from 2 to 11 has become 2 to 4, then 5 alone, then 6 to 11.
    EXPECT_EQ(markCount(), 3u);

    // Every archive retired: the marks go.
    for (int n : {2, 3, 4, 5, 6, 7, 8, 9, 11})
        m_pBackup->removeArchName(archiveOf(n));
    build(12, 5, 1700000000);
    // Build 12 has the size and date of the old runs, so marks left over from them would show here
    // as a count above one.
    EXPECT_EQ(markCount(), 1u);
    EXPECT_EQ(versions(*m_pBackup), expected({{12, 12, 5}}));
}

TEST_F(ArchiveMarkRunsTest, BothInfoFileFormsKeepTheRuns) {
    for (int n = 1; n <= 10; ++n)
        build(n, n < 4 ? 3 : 40, n < 4 ? 1700000000 : 1700000400);
    // Retiring a middle archive before saving gives the loaded copy a run with a gap, so it must
    // get both the marks and the archive list right.
    m_pBackup->removeArchName(archiveOf(6));
    build(11, 40, 1700000400);
    // Taken once from the original, so both file forms are held to the same answers.
    const QStringList answers = versions(*m_pBackup);
    for (const QString& name : {QStringLiteral("Runs.bif"), QStringLiteral("Runs.bifx")}) {
        SCOPED_TRACE(name.toStdString());
        const QString path = homePath(name);
        ASSERT_TRUE(m_pBackup->saveTo(path));
        CObjPointer<CBackup> copy(new CBackup(QStringLiteral("x")));
        ASSERT_TRUE(copy->load(path, false));
        // Stops the test before front() is called on an empty list.
        ASSERT_EQ(copy->m_aItems.size(), 1u);
        const CBackupItem& copyTop = *copy->m_aItems.front();
        ASSERT_FALSE(copyTop.m_aArchiveMarks.isEmpty());
        EXPECT_EQ(copyTop.m_aArchiveMarks.toText(), m_pTop->m_aArchiveMarks.toText());
        ASSERT_EQ(copyTop.m_aItems.size(), 1u);
        ASSERT_FALSE(copyTop.m_aItems.front()->m_aArchiveMarks.isEmpty());
        EXPECT_EQ(copyTop.m_aItems.front()->m_aArchiveMarks.toText(), m_pFile->m_aArchiveMarks.toText());
        // Builds 1 to 3 are one run and 4 to 11 the other; the retired build 6 does not add a
        // third.
        EXPECT_EQ(copyTop.m_aItems.front()->m_aArchiveMarks.marks().size(), 2u);
        EXPECT_EQ(versions(*copy), answers);
        copy->removeAllItems();
    }
    // Checks the original against fixed values too, as a copy that merely agrees with it could
    // share its mistake.
    EXPECT_EQ(answers, expected({{7, 11, 40}, {4, 5, 40}, {1, 3, 3}}));
}

// The text form: a run is "FIRST-LAST:SIZE:SECONDS[:d]"; bad pieces are
// passed over, a single mark reads as before.
TEST_F(ArchiveMarkRunsTest, TheTextFormReadsRunsAndSingleMarks) {
    struct Case {
        const char* text;
        const char* kept;
    };
    // In order: a single mark; a run with its :d kept; a run whose ends are equal, written back as
    // a single mark; a run whose last key is before its first, cut down to the first; and two
    // unreadable pieces that do not stop the good one after them.
    const Case cases[] = {
        {"320260101100100:5:17", "320260101100100:5:17"},
        {"320260101100100-320260101100900:5:17:d", "320260101100100-320260101100900:5:17:d"},
        {"320260101100100-320260101100100:5:17", "320260101100100:5:17"},
        {"320260101100900-320260101100100:5:17", "320260101100900:5:17"},
        {"320260101100100-x:5:17 1-2-3:5:17 320260101100200:5:17", "320260101100200:5:17"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CArchiveMarks marks;
        marks.fromText(QString::fromLatin1(c.text));
        EXPECT_EQ(marks.toText(), QString::fromLatin1(c.kept));
    }
}

// --- A backup of method "versions" with the real tar ---------------------------

class ArchiveMarkRunsFlowTest : public FlowTest {};

TEST_F(ArchiveMarkRunsFlowTest, AVersionsBackupKeepsOneMarkForAnUnchangedFile) {
    const QDateTime start(QDate(2024, 3, 1), QTime(9, 0, 0));
    // The set date stays the same over the builds, so a file that is not rewritten keeps both size
    // and date.
    setModified(writeFile(QStringLiteral("data/doc.txt"), "one"), start);
    setModified(writeFile(QStringLiteral("data/keep.txt"), "kept"), start);
    CObjPointer<CBackup> backup = makeBackup(QStringLiteral("Vers"), homePath(QStringLiteral("dest")));
    backup->m_nMethod = methodVersions;
    backup->addItemFromDisk(homePath(QStringLiteral("data")));
    for (int n = 1; n <= 4; ++n) {
        if (n == 3)
            setModified(writeFile(QStringLiteral("data/doc.txt"), "changed in three"), start.addSecs(60));
        buildSelected();
    }
    ASSERT_EQ(backup->m_aArchiveNames.size(), 4u);
    ASSERT_EQ(backup->m_aMarkedArchives.size(), 4);
    CArchiveFinder finder(*backup);
    const QStringList newestFirst = finder.archivesNewestFirst();

    CObjPointer<CBackupItem> keep = finder.itemOf(homePath(QStringLiteral("data/keep.txt")));
    // Both checks come first because the lines below use the item and its marks directly.
    ASSERT_TRUE(keep && !keep->m_aArchiveMarks.isEmpty());
    EXPECT_EQ(keep->m_aArchiveMarks.marks().size(), 1u);
    const std::vector<CArchiveHit> kept = finder.versionsOf(homePath(QStringLiteral("data/keep.txt")));
    ASSERT_EQ(kept.size(), 4u);
    for (size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(kept[i].m_sArchive, newestFirst.at(qsizetype(i)));
        // The text "kept" is 4 bytes long, and the file on disk never changes, so no version
        // differs from it.
        EXPECT_EQ(kept[i].m_nSize, 4u);
        EXPECT_FALSE(kept[i].m_bDiffersFromDisk);
    }

    CObjPointer<CBackupItem> doc = finder.itemOf(homePath(QStringLiteral("data/doc.txt")));
    ASSERT_TRUE(doc && !doc->m_aArchiveMarks.isEmpty());
    EXPECT_EQ(doc->m_aArchiveMarks.marks().size(), 2u);
    const std::vector<CArchiveHit> versions = finder.versionsOf(homePath(QStringLiteral("data/doc.txt")));
    ASSERT_EQ(versions.size(), 4u);
    for (size_t i = 0; i < versions.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(versions[i].m_sArchive, newestFirst.at(qsizetype(i)));
        // Builds 4 and 3 come first with the 16 bytes of "changed in three"; builds 2 and 1 follow
        // with the 3 bytes of "one". The disk holds the newer text, so the last two differ from
        // it.
        EXPECT_EQ(versions[i].m_nSize, i < 2 ? 16u : 3u);
        EXPECT_EQ(versions[i].m_bDiffersFromDisk, i >= 2);
    }
}

}  // namespace
