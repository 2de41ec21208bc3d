// The disk scan on real files below a temporary HOME: classification,
// filters, the exclude pattern, packages, links, dates kept from archives,
// Finder codes from extended attributes, and a backup of "/".
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "TempHome.h"
#include "core/CBackup.h"
#include "core/CBackupItem.h"
#include "core/CFinderInfo.h"
#include "registry/CBackupContainer.h"

namespace {

// Fixture for the scan tests. Each test writes files below the temporary HOME, adds their folder
// with addItemFromDisk, and then lists it, either one level deep through addListed or to full
// depth with a recursive refreshFromDisk. Expectations are read straight from the public fields of
// the items, so clear m_bModified before a step whose effect on it is to be tested.
class DiskScanTest : public TempHome {
protected:
    void SetUp() override {
        // This override hides the base version, so HOME is only prepared by calling it here,
        // before the backup and any path exist.
        TempHome::SetUp();
        m_backup = new CBackup(QStringLiteral("Docs"));
    }
    void TearDown() override {
        // Reverse order of SetUp: the fixture lets go of its backup before the base class takes
        // HOME down.
        m_backup.reset();
        TempHome::TearDown();
    }

    // The top-level item for a folder below HOME, listed (one level).
    CObjPointer<CBackupItem> addListed(const QString& relative) {
        m_backup->addItemFromDisk(homePath(relative));
        // The new item is taken from the end of the list. That holds only when the add was
        // accepted: after a refused name, back() would be an older item, or invalid on an empty
        // list.
        CObjPointer<CBackupItem> top = m_backup->m_aItems.back();
        top->addSubItmesFromDisk(m_backup.get(), false, false, false);
        return top;
    }

    // Looks at direct children only and compares names exactly, case included. A missing name
    // gives a null pointer, so callers test the result before using it, or expect it to be null.
    static CObjPointer<CBackupItem> child(const CBackupItemsContainer& parent, const QString& name) {
        for (const auto& item : parent.m_aItems) {
            if (item->getName() == name)
                return item;
        }
        return {};
    }

    // Sets access and modification time alike, with no nanoseconds, and on a link itself rather
    // than its target. ASSERT_EQ needs a function returning void, and a failure leaves only this
    // helper, not the calling test.
    static void setMTime(const QString& path, time_t seconds) {
        struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
    }

    CObjPointer<CBackup> m_backup;
};

// Reads the date independently of the scan. lstat describes a link itself, and dropping the
// nanoseconds gives the whole seconds that a stored date is compared with.
QDateTime dateOnDisk(const QString& path) {
    struct stat st {};
    lstat(QFile::encodeName(path).constData(), &st);
    return QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec);
}

}  // namespace

TEST_F(DiskScanTest, NewTopLevelItemIsClassifiedAndMarksTheBackup) {
    writeFile(QStringLiteral("Top/a.txt"), "12345");
    // Cleared first, so that the flag found set below can only come from the add.
    m_backup->m_bModified = false;
    m_backup->addItemFromDisk(homePath(QStringLiteral("Top")));
    ASSERT_EQ(m_backup->m_aItems.size(), 1u);
    const CObjPointer<CBackupItem> top = m_backup->m_aItems.front();
    EXPECT_TRUE(m_backup->m_bModified);
    EXPECT_EQ(top->m_sPath, homePath(QStringLiteral("Top")));
    EXPECT_TRUE(top->hasAttr(CBackupItem::attrDirectory | CBackupItem::attrOnDisk | CBackupItem::attrIncluded));
    EXPECT_TRUE(top->m_aItems.empty()) << "adding does not list the folder";

    // Another folder with the same name is refused and changes nothing.
    QDir().mkpath(homePath(QStringLiteral("Other/Top")));
    // The accepted add set the flag, so it has to be cleared again before the refusal can be seen
    // to leave it alone. The clash is on the last path component, Top, although the full paths
    // differ.
    m_backup->m_bModified = false;
    m_backup->addItemFromDisk(homePath(QStringLiteral("Other/Top")));
    EXPECT_EQ(m_backup->m_aItems.size(), 1u);
    EXPECT_FALSE(m_backup->m_bModified);
}

TEST_F(DiskScanTest, DefaultFiltersOnNames) {
    writeFile(QStringLiteral("Top/.DS_Store"), "x");
    QDir().mkpath(homePath(QStringLiteral("Top/.Trash")));
    QDir().mkpath(homePath(QStringLiteral("Top/DS_Store")));
    writeFile(QStringLiteral("Top/plain.txt"), "x");
    // The capitals check that the package extension is recognised without regard to case.
    QDir().mkpath(homePath(QStringLiteral("Top/Tool.APP")));
    // Hidden files left out, as the default of earlier versions had it.
    m_backup->m_nFilters = CBackup::filterInvisible | CBackup::filterFinderData;
    // The filters have to be in place before this call, because the table below expects inclusion
    // to be settled by the listing itself, with no applyFilters in between.
    const CObjPointer<CBackupItem> top = addListed(QStringLiteral("Top"));

    struct Case {
        const char* name;
        quint32 flags;
        bool included;
    };
    const Case cases[] = {
        {".DS_Store", CBackupItem::attrInvisible | CBackupItem::attrFinderData, false},
        {".Trash", CBackupItem::attrInvisible | CBackupItem::attrDirectory, false},
        {"DS_Store", CBackupItem::attrDirectory, true},
        {"plain.txt", 0, true},
        {"Tool.APP", CBackupItem::attrApplication | CBackupItem::attrPackage | CBackupItem::attrDirectory, true},
    };
    // Masking with all five class bits makes the comparison work both ways: a listed bit must be
    // set and an unlisted one must be clear. For plain.txt the masked value must be 0, while
    // .DS_Store must carry exactly two bits. The on-disk and inclusion state lie outside the mask
    // and are checked separately.
    const quint32 classes = CBackupItem::attrInvisible | CBackupItem::attrFinderData | CBackupItem::attrApplication |
                            CBackupItem::attrPackage | CBackupItem::attrDirectory;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CObjPointer<CBackupItem> item = child(*top, QString::fromUtf8(c.name));
        ASSERT_TRUE(item);
        EXPECT_EQ(item->m_nAttributes & classes, c.flags);
        EXPECT_EQ(item->isIncluded(), c.included);
        EXPECT_TRUE(item->hasAttr(CBackupItem::attrOnDisk));
    }

    // Applications go when their filter is switched on.
    m_backup->m_nFilters |= CBackup::filterApplications;
    // Brings the items already in the tree in line with the changed filter bits; nothing is listed
    // again.
    m_backup->applyFilters(m_backup.get(), true, true);
    EXPECT_FALSE(child(*top, QStringLiteral("Tool.APP"))->isIncluded());
    EXPECT_TRUE(child(*top, QStringLiteral("plain.txt"))->isIncluded());
}

TEST_F(DiskScanTest, SymbolicLinkToFolderIsExcludedAsAliasAndNeverListed) {
    writeFile(QStringLiteral("Top/real/inside.txt"), "x");
    // The target text is relative, so it resolves from the folder holding the link, Top.
    ASSERT_EQ(symlink("real", QFile::encodeName(homePath(QStringLiteral("Top/link"))).constData()), 0);
    // symlink does not check its target, so a link to a name that was never created succeeds.
    ASSERT_EQ(symlink("gone", QFile::encodeName(homePath(QStringLiteral("Top/dangling"))).constData()), 0);

    for (bool aliasesOff : {false, true}) {
        SCOPED_TRACE(aliasesOff ? "ExcludeAliases on" : "ExcludeAliases off");
        // Both rounds share the files on disk but need a fresh backup, or items and filters of the
        // first round would carry over. The filter bit is set before the items are added.
        m_backup = new CBackup(QStringLiteral("Docs"));
        if (aliasesOff)
            m_backup->m_nFilters |= CBackup::filterAliases;
        m_backup->addItemFromDisk(homePath(QStringLiteral("Top")));
        m_backup->refreshFromDisk(m_backup.get(), true, false, false);
        const CObjPointer<CBackupItem> top = m_backup->m_aItems.front();
        const CObjPointer<CBackupItem> link = child(*top, QStringLiteral("link"));
        ASSERT_TRUE(link);
        // The folder bit describes the target and the link bit the entry itself, so a linked
        // folder carries both. Code deciding whether to list an item cannot go by attrDirectory
        // alone.
        EXPECT_TRUE(link->hasAttr(CBackupItem::attrDirectory));
        EXPECT_TRUE(link->hasAttr(CBackupItem::attrSymLink));
        EXPECT_EQ(link->isIncluded(), !aliasesOff);
        // Asks the link directly for its children, bypassing the walk from the top. It must still
        // stay empty, since following links could list a folder twice or run in circles.
        link->addSubItmesFromDisk(m_backup.get(), true, false, false);
        EXPECT_TRUE(link->m_aItems.empty());
        // The real folder did get its one file, so the empty link is not just the result of a scan
        // that never went deeper.
        EXPECT_EQ(child(*top, QStringLiteral("real"))->m_aItems.size(), 1u);

        // A link whose target is gone is still a link on disk.
        const CObjPointer<CBackupItem> dangling = child(*top, QStringLiteral("dangling"));
        ASSERT_TRUE(dangling);
        EXPECT_TRUE(dangling->hasAttr(CBackupItem::attrSymLink | CBackupItem::attrOnDisk));
        // With no target to look at, nothing says that this is a folder.
        EXPECT_FALSE(dangling->hasAttr(CBackupItem::attrDirectory));
        EXPECT_EQ(dangling->isIncluded(), !aliasesOff);
    }
}

TEST_F(DiskScanTest, PackageCollapsesWhenBundlesAreNotFolders) {
    writeFile(QStringLiteral("Apps/Mail.app/Contents/Info.plist"), "x");
    // The switch sits in the global container, not in the backup, so the test sets it outright
    // before each refresh that depends on it.
    CBackupContainer::m_globalBackupContainer.m_bResolveBundlesAsDir = true;
    m_backup->addItemFromDisk(homePath(QStringLiteral("Apps")));
    m_backup->refreshFromDisk(m_backup.get(), true, false, false);
    // Keeps hold of the item itself. The refresh below has to empty this same object, not replace
    // it, and the archive lookup is compared with its address.
    const CObjPointer<CBackupItem> mail = child(*m_backup->m_aItems.front(), QStringLiteral("Mail.app"));
    ASSERT_TRUE(mail);
    EXPECT_TRUE(mail->hasAttr(CBackupItem::attrPackage | CBackupItem::attrApplication));
    EXPECT_EQ(mail->m_aItems.size(), 1u) << "listed while bundles are folders";

    CBackupContainer::m_globalBackupContainer.m_bResolveBundlesAsDir = false;
    m_backup->m_bModified = false;
    m_backup->refreshFromDisk(m_backup.get(), true, false, false);
    EXPECT_TRUE(mail->m_aItems.empty());
    EXPECT_TRUE(m_backup->m_bModified) << "dropping the children changes the tree";

    // A second listing has no children left to drop, so it must not mark the backup.
    m_backup->m_bModified = false;
    mail->addSubItmesFromDisk(m_backup.get(), false, false, false);
    EXPECT_TRUE(mail->m_aItems.empty());
    EXPECT_FALSE(m_backup->m_bModified);
    // Found in an archive listing, a package shown as a file takes no members.
    bool found = false;
    // Both found and depth are handed in and updated by the lookup. Apps and Mail.app match and
    // the search stops at the package, so the deepest item reached is returned, found stays false,
    // and depth goes from 1 to 2, the index of the unmatched "Contents".
    int depth = 1;
    const QStringList member{QStringLiteral("Apps"), QStringLiteral("Mail.app"), QStringLiteral("Contents")};
    EXPECT_EQ(m_backup->tarFindBackupItem(member, found, depth).get(), mail.get());
    EXPECT_FALSE(found);
    EXPECT_EQ(depth, 2);
}

TEST_F(DiskScanTest, ExcludePatternPieces) {
    struct Case {
        const char* pattern;
        const char* name;
        bool excluded;
    };
    // The pattern is split at "|" and a piece must match the whole name, ignoring case: "*.o"
    // takes "a.O" but not "c.obj", where "bj" is left over. "*.o |*.tmp" gives the pieces "*.o "
    // and "*.tmp", so "a.o" matches neither while "a.o " with its trailing blank matches the
    // first. A pattern made of empty pieces excludes nothing.
    const Case cases[] = {
        {"*.o|*.tmp", "a.O", true},
        {"*.o|*.tmp", "b.tmp", true},
        {"*.o|*.tmp", "c.obj", false},
        {" *.o|*.tmp", "a.o", true},   // blanks before a piece are skipped
        {"*.o |*.tmp", "a.o", false},  // a blank before "|" belongs to the piece
        {"*.o |*.tmp", "a.o ", true},
        {"*.o |*.tmp", "b.tmp", true},
        {"|*.o", "a.o", true},  // empty pieces are skipped
        {"*.o||*.tmp", "b.tmp", true},
        {"*.o|  |*.tmp", "b.tmp", true},
        {"|", "a.o", false},
        {"", "a.o", false},
        {"Documents/*", "Documents", false},  // names only: "/" never matches a name
        {"*", "anything", true},
        {"[ab].txt", "B.TXT", true},
        {"\xc3\xa9t\xc3\xa9*", "\xc3\x89T\xc3\x89.txt", true},  // été* folds ÉTÉ.txt
        {"?t?.txt", "\xc3\xa9t\xc3\xa9.txt", true},             // "?" is one character, not one byte
    };
    for (const Case& c : cases) {
        // The quotes make leading and trailing blanks visible in a failure message; some cases
        // differ in nothing else.
        SCOPED_TRACE(std::string("pattern \"") + c.pattern + "\", name \"" + c.name + "\"");
        EXPECT_EQ(CBackupItem::matchesExcludePattern(QString::fromUtf8(c.pattern), QString::fromUtf8(c.name)),
                  c.excluded);
    }
}

TEST_F(DiskScanTest, PatternFilterAppliesToNamesOnly) {
    writeFile(QStringLiteral("Top/Documents/x.o"), "x");
    writeFile(QStringLiteral("Top/Documents/keep.c"), "x");
    m_backup->m_nFilters |= CBackup::filterPattern;
    // The first piece contains "/" and so cannot match any single name, which leaves Documents and
    // keep.c alone. The second loses its leading blank and matches x.o despite the capital O.
    m_backup->setExcludePattern(QStringLiteral("Documents/*| *.O"));
    m_backup->addItemFromDisk(homePath(QStringLiteral("Top")));
    m_backup->refreshFromDisk(m_backup.get(), true, false, false);
    const CObjPointer<CBackupItem> docs = child(*m_backup->m_aItems.front(), QStringLiteral("Documents"));
    ASSERT_TRUE(docs);
    EXPECT_TRUE(docs->isIncluded());
    EXPECT_FALSE(child(*docs, QStringLiteral("x.o"))->isIncluded());
    EXPECT_TRUE(child(*docs, QStringLiteral("keep.c"))->isIncluded());

    // A user's inclusion survives until a filter change resets it.
    const CObjPointer<CBackupItem> object = child(*docs, QStringLiteral("x.o"));
    // The user's choice overrides the pattern that excluded this item.
    object->setIncludeByUser(true);
    // The first flag decides about choices made by the user: false keeps them, so x.o stays in;
    // true, as in the next call, discards them and lets the pattern exclude it again.
    m_backup->applyFilters(m_backup.get(), false, true);
    EXPECT_TRUE(object->isIncluded());
    m_backup->applyFilters(m_backup.get(), true, true);
    EXPECT_FALSE(object->isIncluded());
    // Without the pattern bit the pattern is not used.
    m_backup->m_nFilters &= ~CBackup::filterPattern;
    m_backup->applyFilters(m_backup.get(), true, true);
    EXPECT_TRUE(object->isIncluded());
}

TEST_F(DiskScanTest, ArchiveDateSurvivesRefreshButSizeDoesNot) {
    const QString file = writeFile(QStringLiteral("Top/a.txt"), "1234567");
    // This date falls in 2020 and the archive date in 2004, so the final comparison shows clearly
    // which one the item holds.
    setMTime(file, 1600000000);
    const QDateTime archived(QDate(2004, 5, 17), QTime(14, 30, 5), Qt::UTC);

    struct Case {
        const char* what;
        bool resetInArchive;
        bool keepsArchiveDate;
    };
    for (const Case& c : {Case{"refresh", false, true}, Case{"refresh resetting the archive flag", true, false}}) {
        SCOPED_TRACE(c.what);
        m_backup = new CBackup(QStringLiteral("Docs"));
        const CObjPointer<CBackupItem> top = addListed(QStringLiteral("Top"));
        const CObjPointer<CBackupItem> item = child(*top, QStringLiteral("a.txt"));
        // Stands in for reading an archive: the bit, the date and the size are set by hand. The
        // size of 99 is deliberately not the 7 bytes on disk, so a refresh that skipped it would
        // show.
        item->m_nAttributes |= CBackupItem::attrInArchive;
        item->setModificationDate(archived);
        item->m_nSize = 99;
        // The last argument clears the in-archive bit. That bit is what protects the date, and one
        // refresh is enough to bring in the disk date, so the bit has to be cleared before the
        // date is decided.
        m_backup->refreshFromDisk(m_backup.get(), true, false, c.resetInArchive);
        EXPECT_EQ(item->m_nSize, 7u);
        EXPECT_EQ(item->hasAttr(CBackupItem::attrInArchive), c.keepsArchiveDate);
        EXPECT_EQ(item->m_pModificationDate, c.keepsArchiveDate ? archived : QDateTime::fromSecsSinceEpoch(1600000000));
    }
}

TEST_F(DiskScanTest, UnchangedDiskLeavesTheBackupUnmodified) {
    const QString file = writeFile(QStringLiteral("Top/sub/a.txt"), "abc");
    m_backup->addItemFromDisk(homePath(QStringLiteral("Top")));
    // The first refresh fills in the tree and may mark the backup; only the second one meets items
    // that already agree with the disk.
    m_backup->refreshFromDisk(m_backup.get(), true, true, false);
    m_backup->m_bModified = false;
    m_backup->refreshFromDisk(m_backup.get(), true, true, false);
    EXPECT_FALSE(m_backup->m_bModified);

    // Dates are whole seconds, as the archives and the info files keep them.
    const CObjPointer<CBackupItem> item =
        child(*child(*m_backup->m_aItems.front(), QStringLiteral("sub")), QStringLiteral("a.txt"));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->m_pModificationDate, dateOnDisk(file));
    EXPECT_EQ(item->m_pModificationDate.time().msec(), 0);

    QFile f(file);
    // Appending keeps the three bytes "abc" and adds four, which gives the 7 expected below. The
    // file is closed before the refresh so that buffered data reaches the disk first.
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("more");
    f.close();
    m_backup->refreshFromDisk(m_backup.get(), true, true, false);
    EXPECT_TRUE(m_backup->m_bModified);
    // Read through the pointer taken before the change, so the refresh has updated the existing
    // item in place.
    EXPECT_EQ(item->m_nSize, 7u);
}

// tar lists a folder and a link without a size, and a build records them
// so: a refresh keeps that, or every load after a build (which refreshes the
// top-level items) would mark the backup changed and rewrite its info file.
TEST_F(DiskScanTest, FoldersAndLinksHaveNoSizeAsInTheArchives) {
    writeFile(QStringLiteral("Top/sub/a.txt"), "abc");
    ASSERT_EQ(symlink("sub/a.txt", QFile::encodeName(homePath(QStringLiteral("Top/link"))).constData()), 0);
    m_backup->addItemFromDisk(homePath(QStringLiteral("Top")));
    m_backup->refreshFromDisk(m_backup.get(), true, true, false);
    const CObjPointer<CBackupItem> top = m_backup->m_aItems.front();
    const CObjPointer<CBackupItem> sub = child(*top, QStringLiteral("sub"));
    const CObjPointer<CBackupItem> link = child(*top, QStringLiteral("link"));
    ASSERT_TRUE(sub && link);
    EXPECT_EQ(top->m_nSize, 0u);
    EXPECT_EQ(sub->m_nSize, 0u);
    // lstat reports the length of the target text as a link's size, 9 for "sub/a.txt", so the scan
    // must not simply copy that value.
    EXPECT_EQ(link->m_nSize, 0u);
    EXPECT_EQ(child(*sub, QStringLiteral("a.txt"))->m_nSize, 3u);

    // The tree as a build leaves it, loaded again.
    for (const auto& item : {top, sub, link})
        item->m_nSize = 0;
    m_backup->m_bModified = false;
    // If the refresh stored the size the file system gives for a folder, it would differ from the
    // recorded 0 and set the flag.
    m_backup->refreshTopLevelItemsFromDisk();
    EXPECT_FALSE(m_backup->m_bModified);
}

// A scanned tree holds every path at its exact length: the paths are kept
// for as long as the tree lives (a million of them in a large backup).
TEST_F(DiskScanTest, ScannedPathsHoldNoSpareRoom) {
    writeFile(QStringLiteral("Top/a folder with a long name/deeper still/a file.txt"), "abc");
    writeFile(QStringLiteral("Top/b.txt"), "b");
    m_backup->addItemFromDisk(homePath(QStringLiteral("Top")));
    m_backup->refreshFromDisk(m_backup.get(), true, false, false);
    int items = 0;
    m_backup->walkItems([&](CBackupItem& item) {
        ++items;
        // Items without a parent are passed over, since a top-level path is handed in by the
        // caller and not built by the listing.
        if (item.m_pParent) {
            EXPECT_EQ(item.m_sPath.capacity(), item.m_sPath.size()) << qPrintable(item.m_sPath);
        }
        return true;
    });
    // Top, its two nested folders and the two files make five. The count also proves that the walk
    // reached the paths it was meant to check.
    EXPECT_EQ(items, 5);
}

TEST_F(DiskScanTest, MissingItemKeepsWhatWasKnown) {
    const QString file = writeFile(QStringLiteral("Top/a.txt"), "abc");
    const CObjPointer<CBackupItem> top = addListed(QStringLiteral("Top"));
    const CObjPointer<CBackupItem> item = child(*top, QStringLiteral("a.txt"));
    // Copied before the file is removed, to compare with what the refresh leaves behind.
    const QDateTime date = item->m_pModificationDate;
    ASSERT_TRUE(QFile::remove(file));
    m_backup->refreshFromDisk(m_backup.get(), true, false, false);
    // Only the on-disk bit goes. Size and date stay, as the item is then the remaining record of
    // the file.
    EXPECT_FALSE(item->hasAttr(CBackupItem::attrOnDisk));
    EXPECT_EQ(item->m_nSize, 3u);
    EXPECT_EQ(item->m_pModificationDate, date);
    EXPECT_EQ(top->m_aItems.size(), 1u) << "a refresh never removes items";
}

TEST_F(DiskScanTest, OnlyIncludedFoldersAreEntered) {
    writeFile(QStringLiteral("Top/.hidden/inner.txt"), "x");
    writeFile(QStringLiteral("Top/shown/inner.txt"), "x");
    m_backup->m_nFilters |= CBackup::filterInvisible;
    m_backup->addItemFromDisk(homePath(QStringLiteral("Top")));
    // The second flag limits the descent to included folders. The hidden folder still appears as
    // an item, but with no children.
    m_backup->refreshFromDisk(m_backup.get(), true, true, false);
    const CObjPointer<CBackupItem> top = m_backup->m_aItems.front();
    EXPECT_TRUE(child(*top, QStringLiteral(".hidden"))->m_aItems.empty());
    EXPECT_EQ(child(*top, QStringLiteral("shown"))->m_aItems.size(), 1u);
}

TEST_F(DiskScanTest, FolderOfVolumesBelowTopLevelIsSwitchedOff) {
    // "mounts" guards against matching by prefix, and the folders below x show that the rule
    // covers direct children of a top-level item only.
    for (const char* folder : {"Top/Volumes", "Top/media", "Top/mnt", "Top/x/Volumes", "Top/x/media", "Top/mounts"})
        QDir().mkpath(homePath(QString::fromUtf8(folder)));
    m_backup->addItemFromDisk(homePath(QStringLiteral("Top")));
    m_backup->refreshFromDisk(m_backup.get(), true, false, false);
    const CObjPointer<CBackupItem> top = m_backup->m_aItems.front();
    const CObjPointer<CBackupItem> x = child(*top, QStringLiteral("x"));
    // Holds the items themselves, because the same names occur at two levels and a name alone
    // would be ambiguous.
    struct Case {
        CObjPointer<CBackupItem> item;
        const char* what;
        bool switchedOff;
    };
    const Case cases[] = {
        {child(*top, QStringLiteral("Volumes")), "Volumes", true},
        {child(*top, QStringLiteral("media")), "media", true},
        {child(*top, QStringLiteral("mnt")), "mnt", true},
        {child(*top, QStringLiteral("mounts")), "mounts", false},
        {child(*x, QStringLiteral("Volumes")), "x/Volumes", false},
        {child(*x, QStringLiteral("media")), "x/media", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.item);
        EXPECT_EQ(c.item->isIncluded(), !c.switchedOff);
        // Unlike an item excluded by a filter, a folder of volumes ignores the user's choice, so
        // the expected result is the same before and after this call.
        c.item->setIncludeByUser(true);
        EXPECT_EQ(c.item->isIncluded(), !c.switchedOff) << "the user cannot switch it on";
    }
}

// Runs against the real root of the machine, whose contents vary, so every expectation about a
// particular folder depends on whether it exists.
TEST_F(DiskScanTest, BackupOfRootLeavesSystemFoldersAndVolumesOut) {
    m_backup->addItemFromDisk(QStringLiteral("/"));
    ASSERT_EQ(m_backup->m_aItems.size(), 1u);
    const CObjPointer<CBackupItem> root = m_backup->m_aItems.front();
    EXPECT_EQ(root->getName(), QStringLiteral("/"));
    // Lists one level only; a recursive call here would walk the whole machine.
    root->addSubItmesFromDisk(m_backup.get(), false, false, false);
    ASSERT_FALSE(root->m_aItems.empty());

    int checked = 0;
    for (const char* path : {"/proc", "/sys", "/dev", "/run", "/tmp", "/usr", "/bin", "/etc"}) {
        SCOPED_TRACE(path);
        // Skips the leading slash: the item for "/proc" is named "proc".
        const CObjPointer<CBackupItem> item = child(*root, QString::fromUtf8(path + 1));
        if (!QFileInfo::exists(QString::fromUtf8(path))) {
            EXPECT_FALSE(item);
            continue;
        }
        ASSERT_TRUE(item);
        // Joining the root "/" and a name must give "/proc", not "//proc".
        EXPECT_EQ(item->m_sPath, QString::fromUtf8(path));
        EXPECT_TRUE(item->hasAttr(CBackupItem::attrInvisible));
        EXPECT_FALSE(item->isIncluded());
        ++checked;
    }
    // Folders that do not exist are skipped above, so without a minimum the loop could pass having
    // checked nothing.
    EXPECT_GE(checked, 4);
    for (const char* path : {"/Volumes", "/media", "/mnt"}) {
        const CObjPointer<CBackupItem> item = child(*root, QString::fromUtf8(path + 1));
        if (!item)
            continue;
        SCOPED_TRACE(path);
        // These are kept out by the same exclusion bit that a user's choice would set, not by
        // being classed as invisible.
        EXPECT_TRUE(item->hasAttr(CBackupItem::attrExcludedByUser));
        EXPECT_FALSE(item->isIncluded());
    }
    if (const CObjPointer<CBackupItem> home = child(*root, QStringLiteral("home"))) {
        EXPECT_TRUE(home->isIncluded());
    }

    // A build's refresh enters only included folders: none of these.
    for (const char* name : {"proc", "sys", "dev", "run", "media", "mnt"}) {
        const CObjPointer<CBackupItem> item = child(*root, QString::fromUtf8(name));
        if (!item)
            continue;
        SCOPED_TRACE(name);
        // Called on the excluded item itself, so the rule must hold for the starting point as well
        // as for folders met on the way down. Otherwise this recursive call would descend into
        // trees such as /proc.
        item->refreshFromDisk(m_backup.get(), true, true, false);
        EXPECT_TRUE(item->m_aItems.empty());
    }
}

TEST_F(DiskScanTest, FinderCodesComeFromTheExtendedAttribute) {
    const QString text = writeFile(QStringLiteral("Top/letter.txt"), "x");
    const QString tool = writeFile(QStringLiteral("Top/Tool"), "x");
    writeFile(QStringLiteral("Top/plain"), "x");
    // The first four bytes are the type and the next four the creator; the rest of the 32 bytes
    // are zero.
    unsigned char info[32] = {'T', 'E', 'X', 'T', 't', 't', 'x', 't'};
    // Doubles as a probe: where the file system takes no such attributes, there is nothing to
    // test.
    if (setxattr(QFile::encodeName(text).constData(), CFinderInfo::kAttributeName, info, sizeof info, 0) != 0)
        GTEST_SKIP() << "the file system refuses user extended attributes (errno " << errno << ")";
    // Tool has no extension and is a plain file, so the type 'APPL' alone must make it an
    // application.
    const unsigned char application[32] = {'A', 'P', 'P', 'L', '?', '?', '?', '?'};
    ASSERT_EQ(
        setxattr(QFile::encodeName(tool).constData(), CFinderInfo::kAttributeName, application, sizeof application, 0),
        0);

    const CObjPointer<CBackupItem> top = addListed(QStringLiteral("Top"));
    const CObjPointer<CBackupItem> letter = child(*top, QStringLiteral("letter.txt"));
    // The first character ends up in the highest byte: T, E, X, T are 54, 45, 58, 54 in
    // hexadecimal, whatever the byte order of the machine.
    EXPECT_EQ(letter->m_nType, 0x54455854u);     // 'TEXT'
    EXPECT_EQ(letter->m_nCreator, 0x74747874u);  // 'ttxt'
    EXPECT_FALSE(letter->hasAttr(CBackupItem::attrApplication));
    EXPECT_TRUE(child(*top, QStringLiteral("Tool"))->hasAttr(CBackupItem::attrApplication));

    // No attribute: no codes, and the codes the item had are kept.
    const CObjPointer<CBackupItem> plain = child(*top, QStringLiteral("plain"));
    EXPECT_EQ(plain->m_nType, 0u);
    plain->m_nType = 0x41424344;
    m_backup->m_bModified = false;
    m_backup->refreshFromDisk(m_backup.get(), false, false, false);
    EXPECT_EQ(plain->m_nType, 0x41424344u);

    // A changed code is stored and marks the backup.
    info[7] = 'T';
    // Byte 7 is the last character of the creator. Going from 't' to 'T' changes 0x74 to 0x54, so
    // 0x74747874 becomes 0x74747854. With flags of 0, setxattr replaces the existing value.
    ASSERT_EQ(setxattr(QFile::encodeName(text).constData(), CFinderInfo::kAttributeName, info, sizeof info, 0), 0);
    m_backup->refreshFromDisk(m_backup.get(), false, false, false);
    EXPECT_FALSE(m_backup->m_bModified) << "a refresh that is not recursive leaves the children alone";
    // Listing a folder again also rereads the children it already has, which is how the new code
    // reaches the existing letter item.
    top->addSubItmesFromDisk(m_backup.get(), false, false, false);
    EXPECT_EQ(letter->m_nCreator, 0x74747854u);
    EXPECT_TRUE(m_backup->m_bModified);
}

TEST_F(DiskScanTest, RefreshHookOfTheLoadRefreshesTopLevelOnly) {
    writeFile(QStringLiteral("Top/a.txt"), "x");
    m_backup->addItemFromDisk(homePath(QStringLiteral("Top")));
    const CObjPointer<CBackupItem> top = m_backup->m_aItems.front();
    // Cleared by hand, so that finding it set again proves the refresh looked at the disk.
    top->m_nAttributes &= ~CBackupItem::attrOnDisk;
    m_backup->refreshTopLevelItemsFromDisk();
    EXPECT_TRUE(top->hasAttr(CBackupItem::attrOnDisk));
    // Top does contain a file, so an empty list means that the refresh did not list the folder.
    EXPECT_TRUE(top->m_aItems.empty());
}
