// The disc layout tree and the packing of the source root into discs.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

#include "QtPrinters.h"
#include "burn/CDRFile.h"
#include "burn/CDiscLayout.h"

namespace {

// Builds small backup folders from lists of names and sizes, packs them through the disc layout
// and compares a short text form of the resulting discs. The specs become files in a temporary
// folder, the fixture adds those folders to a new source root, and the packing then takes from
// that root until no work is left or it stops early. The root has to be filled before the packing
// runs. Further tests call the move step directly, look at the nodes after a packing, and check
// the size, ownership and copying of nodes made without the fixture.
struct CFileSpec {
    const char* name;
    qint64 size;
};
// The order of files here does not decide their order on a disc: the volumes case lists vn10.tar,
// vn2.tar, vn.tar and expects vn.tar, vn2.tar, vn10.tar.
struct CFolderSpec {
    const char* name;
    QList<CFileSpec> files;
};

class DiscLayoutTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test builds paths on a
    // folder that could not be made.
    void SetUp() override { ASSERT_TRUE(m_disk.isValid()); }

    // Makes the folders on disk (sparse files of the given sizes) and a
    // source root holding them, in order.
    void makeRoot(const QList<CFolderSpec>& folders) {
        // Needed before each filling, because a packing that ended as too large leaves no root
        // behind, as packAll checks.
        m_layout.createRootCDFolder();
        for (const CFolderSpec& spec : folders) {
            const QString folder = m_disk.filePath(QString::fromUtf8(spec.name));
            QDir().mkpath(folder);
            for (const CFileSpec& file : spec.files)
                makeFile(folder + QLatin1Char('/') + QString::fromUtf8(file.name), file.size);
            // The layout takes paths as bytes, so the name goes through the file system's encoding
            // and not plainly through UTF-8.
            ASSERT_TRUE(m_layout.addBackupFolder(QFile::encodeName(folder).toStdString()));
        }
    }
    static void makeFile(const QString& path, qint64 size) {
        // Making the parent here lets a test place a file such as A/sub/x before makeRoot has made
        // A.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(size));
    }

    // "A/f1 A/f2 B/": each file by folder and name, an empty folder by its
    // name and a slash.
    static QString describe(const CDRFolder& disc) {
        QStringList parts;
        for (const CDRNodePtr& child : disc.children()) {
            const QString folder = QString::fromStdString(child->baseName());
            // The cast is unchecked: it relies on the direct children of a disc being folders, so
            // describe must not be given a tree with files at its top.
            const auto& content = static_cast<const CDRFolder&>(*child);
            if (content.count() == 0)
                parts << folder + QLatin1Char('/');
            // One level is listed, by name alone. A subfolder that got onto a disc would show up
            // like a file, as "A/sub", and break the comparison.
            for (const CDRNodePtr& file : content.children())
                parts << folder + QLatin1Char('/') + QString::fromStdString(file->baseName());
        }
        return parts.join(QLatin1Char(' '));
    }

    // Packs disc after disc; the descriptions, then "too large" or
    // "nothing" when the packing stopped that way.
    QStringList packAll(uint64_t limit) {
        QStringList discs;
        // The bound of 20 turns a packing that makes no headway into a wrong list of discs instead
        // of an endless loop.
        for (int guard = 0; guard < 20 && m_layout.hasWorkLeft(); ++guard) {
            switch (m_layout.buildBurnCDFolder(limit)) {
            case CDiscLayout::buildDone:
                discs << describe(*m_layout.burnCDFolder());
                EXPECT_EQ(m_layout.burnCDFolder()->baseName(), "Backup Disc");
                EXPECT_EQ(m_layout.burnCDFolder()->explicitFilesystemMask(), 11u);
                // This continues the for loop, not the switch: the next round packs the next disc.
                continue;
            case CDiscLayout::buildTooLarge:
                // After this result neither tree is left, so the loop has nothing to go on with.
                // Discs described earlier stay in the list, in front of the marker.
                EXPECT_FALSE(m_layout.rootCDFolder());
                EXPECT_FALSE(m_layout.burnCDFolder());
                return discs << QStringLiteral("too large");
            case CDiscLayout::buildNothing:
                return discs << QStringLiteral("nothing");
            }
        }
        return discs;
    }

    QTemporaryDir m_disk;
    CDiscLayout m_layout;
};

// A file goes on the disc while the running total plus its size is strictly below the limit. In
// the case with a small later file, f1 (200) leaves no room for f2 (1100), and f3 waits behind f2;
// on the next disc 900 + 100 is exactly 1000, so f3 gets a third disc. In the info file case 650 +
// 500 is too much for B.bif, and B/f1 stays back with it though its 100 bytes would fit.
TEST_F(DiscLayoutTest, PacksDiscAfterDisc) {
    const struct {
        const char* what;
        QList<CFolderSpec> folders;
        uint64_t limit;
        QStringList discs;
    } cases[] = {
        {"four files of 300 under 1000: 900 + 300 is not below 1000",
         {{"A", {{"f1", 300}, {"f2", 300}, {"f3", 300}, {"f4", 300}}}},
         1000,
         {"A/f1 A/f2 A/f3", "A/f4"}},
        {"an info file that does not fit holds back its folder, which appears empty",
         {{"A", {{"A.bif", 50}, {"f1", 600}}}, {"B", {{"B.bif", 500}, {"f1", 100}}}},
         1000,
         {"A/A.bif A/f1 B/", "B/B.bif B/f1"}},
        {"the second folder fills the rest of the disc; the emptied one leaves the source",
         {{"A", {{"A.bif", 100}, {"f1", 500}, {"f2", 600}}}, {"B", {{"B.bif", 100}, {"f1", 200}}}},
         1000,
         {"A/A.bif A/f1 B/B.bif B/f1", "A/f2"}},
        {"the info file goes first whatever its place; .bifx too",
         {{"A", {{"a0", 300}, {"A.bifx", 100}}}},
         1000,
         {"A/A.bifx A/a0"}},
        {"files keep their folder's order: a small later file waits",
         {{"A", {{"f1", 200}, {"f2", 900}, {"f3", 100}}}},
         1000,
         {"A/f1", "A/f2", "A/f3"}},
        {"volumes in their numbers' order",
         {{"A", {{"vn10.tar", 400}, {"vn2.tar", 400}, {"vn.tar", 400}}}},
         1000,
         {"A/vn.tar A/vn2.tar", "A/vn10.tar"}},
        {"an archive larger than the disc", {{"A", {{"f1", 1200}}}}, 1000, {"too large"}},
        {"an archive exactly as large as the disc is too large", {{"A", {{"f1", 1000}}}}, 1000, {"too large"}},
        {"one byte less fits", {{"A", {{"f1", 999}}}}, 1000, {"A/f1"}},
        {"an info file larger than the disc", {{"A", {{"A.bif", 1500}, {"f1", 10}}}}, 1000, {"too large"}},
        {"a too large archive after others: the first disc, then the alert",
         {{"A", {{"f1", 300}}}, {"B", {{"B.bif", 10}, {"f1", 2000}}}},
         1000,
         {"A/f1 B/B.bif", "too large"}},
        {"a disc of info files alone before a too large archive is not made",
         {{"A", {{"A.bif", 10}, {"f1", 2000}}}},
         1000,
         {"too large"}},
        {"after a too large file the later folders appear empty",
         {{"A", {{"f1", 300}, {"f2", 1300}}}, {"B", {{"f1", 10}}}},
         1000,
         {"A/f1 B/", "too large"}},
        {"no room at all", {{"A", {{"f1", 10}}}}, 0, {"nothing"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases reuse the folder names A and B, so files left from the case before would be
        // packed again. This removes the temporary folder itself too, hence the mkpath after it.
        QDir(m_disk.path()).removeRecursively();
        QDir().mkpath(m_disk.path());
        makeRoot(c.folders);
        EXPECT_EQ(packAll(c.limit), c.discs);
        // Without a stop marker the loop must have ended because the source was used up, not
        // because the guard ran out.
        if (c.discs.last() != QLatin1String("too large") && c.discs.last() != QLatin1String("nothing")) {
            EXPECT_FALSE(m_layout.hasWorkLeft());
        }
    }
}

TEST_F(DiscLayoutTest, FolderNamesMatchExactly) {
    // The destination already holds "docs"; the source's "Docs" gets its
    // own folder. A same-named folder receives the files.
    makeRoot({{"Docs", {{"f1", 100}}}});
    const CDRFolderPtr dest = CDRFolder::virtualFolderWithName("Backup Disc");
    const CDRFolderPtr lower = CDRFolder::virtualFolderWithName("docs");
    dest->addChild(lower);
    // The move updates total in place: 0 becomes 100 for the one file of 100 bytes. It is set back
    // to 0 below, so the second move also starts with the whole limit of 1000.
    uint64_t total = 0;
    EXPECT_EQ(CDiscLayout::moveCDFolderContent(m_layout.rootCDFolder().get(), dest.get(), total, 1000), 1u);
    EXPECT_EQ(total, 100u);
    ASSERT_EQ(dest->count(), 2u);
    EXPECT_EQ(lower->count(), 0u);
    EXPECT_EQ(describe(*dest), QStringLiteral("docs/ Docs/f1"));
    EXPECT_EQ(dest->children().at(1)->baseName(), "Docs");
    EXPECT_EQ(static_cast<const CDRFolder&>(*dest->children().at(1)).explicitFilesystemMask(), 11u);
    // The emptied folder left the source.
    EXPECT_EQ(m_layout.rootCDFolder()->count(), 0u);

    // Moving nodes leaves the files on disk, so f1 would be read in again beside f2 if the folder
    // stayed.
    QDir(m_disk.filePath(QStringLiteral("Docs"))).removeRecursively();
    makeRoot({{"Docs", {{"f2", 100}}}});
    const CDRFolderPtr same = CDRFolder::virtualFolderWithName("Docs");
    const CDRFolderPtr dest2 = CDRFolder::virtualFolderWithName("Backup Disc");
    dest2->addChild(same);
    total = 0;
    EXPECT_EQ(CDiscLayout::moveCDFolderContent(m_layout.rootCDFolder().get(), dest2.get(), total, 1000), 1u);
    EXPECT_EQ(describe(*dest2), QStringLiteral("Docs/f2"));
}

TEST_F(DiscLayoutTest, MovesChangeTheLayoutOnly) {
    makeRoot({{"A", {{"A.bif", 10}, {"f1", 300}}}});
    const QString onDisk = m_disk.filePath(QStringLiteral("A/f1"));
    ASSERT_EQ(m_layout.buildBurnCDFolder(1000), CDiscLayout::buildDone);
    EXPECT_TRUE(QFile::exists(onDisk));
    const CDRFolder& a = static_cast<const CDRFolder&>(*m_layout.burnCDFolder()->children().at(0));
    // f1 is at index 1 because the info file A.bif goes first.
    const auto& file = static_cast<const CDRFile&>(*a.children().at(1));
    EXPECT_EQ(QString::fromStdString(file.sourcePath()), onDisk);
    // The moved node must point at its new folder, not at the one in the source root it came from.
    EXPECT_EQ(file.parent(), &a);
    EXPECT_TRUE(a.isVirtual());
}

TEST_F(DiscLayoutTest, FoldersInsideABackupFolderStayOffTheDiscs) {
    // Made before makeRoot, so the subfolder is already there when the layout reads A.
    makeFile(m_disk.filePath(QStringLiteral("A/sub/x")), 10);
    makeRoot({{"A", {{"A.bif", 10}, {"f1", 100}}}});
    EXPECT_EQ(packAll(1000), QStringList{QStringLiteral("A/A.bif A/f1")});
    // The subfolder left out must not count as work, or the packing would go on after the only
    // disc.
    EXPECT_FALSE(m_layout.hasWorkLeft());
}

TEST(DRFileTest, SizeFollowsLinksAndIsZeroWhenUnreadable) {
    QTemporaryDir disk;
    ASSERT_TRUE(disk.isValid());
    QFile file(disk.filePath(QStringLiteral("real")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(300, 'x'));
    file.close();
    // The target is relative and resolves in the link's own folder. The link itself is 4 bytes
    // long, the length of "real", so a size of 300 shows that it was followed.
    ASSERT_EQ(::symlink("real", QFile::encodeName(disk.filePath(QStringLiteral("link"))).constData()), 0);
    EXPECT_EQ(CDRFile::fileWithPath(QFile::encodeName(disk.filePath(QStringLiteral("link"))).toStdString())->size(),
              300u);
    EXPECT_EQ(CDRFile::fileWithPath(QFile::encodeName(disk.filePath(QStringLiteral("gone"))).toStdString())->size(),
              0u);
    EXPECT_EQ(CDRFile::fileWithPath("/a/b/name.tgz")->baseName(), "name.tgz");
}

TEST(DRFolderTest, ANodeBelongsToOneFolderAndCopiesAreIndependent) {
    const CDRFolderPtr one = CDRFolder::virtualFolderWithName("one");
    const CDRFolderPtr two = CDRFolder::virtualFolderWithName("two");
    const CDRFilePtr file = CDRFile::fileWithPath("/x/f");
    one->addChild(file);
    // Adding the node to a second folder takes it out of the first, which keeps a file from being
    // on two discs.
    two->addChild(file);
    EXPECT_EQ(one->count(), 0u);
    EXPECT_EQ(two->count(), 1u);
    EXPECT_EQ(file->parent(), two.get());
    // Copied before the removal below: the copy has a node of its own and keeps it when the
    // original folder loses the file.
    const CDRFolderPtr copy = two->deepCopy();
    two->removeChild(file);
    EXPECT_EQ(file->parent(), nullptr);
    ASSERT_EQ(copy->count(), 1u);
    EXPECT_EQ(static_cast<const CDRFile&>(*copy->children().at(0)).sourcePath(), "/x/f");
    // A folder that does not exist gives a null pointer, not an empty folder.
    EXPECT_FALSE(CDRFolder::folderWithPath("/no/such/folder"));
}

}  // namespace
