// Restore lists of a browser selection: one table of the rows shown and
// what tar is told.
#include <gtest/gtest.h>

#include "QtPrinters.h"
#include "core/CBackup.h"
#include "core/CBackupItem.h"
#include "ui/CRestoreList.h"

namespace {

// A tree as a listing leaves it: two top-level folders in different places
// and a top-level file.
class RestoreListTest : public ::testing::Test {
protected:
    // Top-level items are inserted by absolute path, while items below them use the path they have
    // inside an archive, starting with the top folder's name. The static sort order is set because
    // it is shared by all trees and the expected lists depend on it.
    void SetUp() override {
        CBackupItem::m_nSortOrder = 1;
        docs = folder(backup->insertNewItem(QStringLiteral("/Users/u/Documents"), {}));
        letters = folder(docs->insertNewItem(QStringLiteral("Documents/Letters"), docs));
        a = letters->insertNewItem(QStringLiteral("Documents/Letters/a.txt"), letters);
        b = letters->insertNewItem(QStringLiteral("Documents/Letters/b.txt"), letters);
        // Kept in the tree but switched off, to show that selecting an excluded item restores
        // nothing.
        b->setIncludeByUser(false);
        photos = folder(backup->insertNewItem(QStringLiteral("/srv/media/Photos"), {}));
        p1 = photos->insertNewItem(QStringLiteral("Photos/p1.jpg"), photos);
        // Inserted last, yet it is walked between Documents and Photos because top-level items are
        // sorted by name. That is why "/etc" stands in the middle of the expected lists.
        notes = backup->insertNewItem(QStringLiteral("/etc/notes.txt"), {});
    }
    // Marks the item as a folder and hands the same pointer back, so that insertion and marking
    // fit in one assignment.
    static CObjPointer<CBackupItem> folder(CObjPointer<CBackupItem> item) {
        item->setAttr(CBackupItem::attrDirectory, true);
        return item;
    }
    // The rows shown with everything expanded, in order, selected when named.
    std::vector<CRestoreList::Row> rows(std::initializer_list<CBackupItem*> selected) const {
        // The rows hold plain pointers into the fixture's tree and are valid only while that
        // backup keeps its items.
        std::vector<CRestoreList::Row> list;
        backup->walkItems([&](CBackupItem& item) {
            list.push_back({&item, std::find(selected.begin(), selected.end(), &item) != selected.end()});
            return true;
        });
        return list;
    }

    CObjPointer<CBackup> backup{new CBackup(QStringLiteral("B"))};
    CObjPointer<CBackupItem> docs, letters, a, b, photos, p1, notes;
};

}  // namespace

// For the original places, each top-level folder contributes "-C" and its parent directory even
// when nothing below it is selected, while a top-level file does so only when selected. tar
// applies a "-C" to the names after it, so each name must follow its own directory. The list for a
// chosen folder has member names alone.
TEST_F(RestoreListTest, ListsOfSelections) {
    const QString C = QStringLiteral("-C");
    struct Case {
        const char* what;
        std::vector<CRestoreList::Row> rows;
        QStringList original;
        QStringList folder;
        bool starts;
    };
    const Case cases[] = {
        {"a file below an unselected top-level folder",
         rows({a.get()}),
         {C, "/Users/u", "Documents/Letters/a.txt", C, "/srv/media"},
         {"Documents/Letters/a.txt"},
         true},
        {"the selected top-level folder",
         rows({docs.get()}),
         {C, "/Users/u", "Documents", C, "/srv/media"},
         {"Documents"},
         true},
        {"a folder and a file in another top-level folder",
         rows({letters.get(), p1.get()}),
         {C, "/Users/u", "Documents/Letters", C, "/srv/media", "Photos/p1.jpg"},
         {"Documents/Letters", "Photos/p1.jpg"},
         true},
        {"a top-level file",
         rows({notes.get()}),
         {C, "/Users/u", C, "/etc", "notes.txt", C, "/srv/media"},
         {"notes.txt"},
         true},
        {"an excluded item adds nothing", rows({b.get()}), {C, "/Users/u", C, "/srv/media"}, {}, false},
        {"nothing selected", rows({}), {C, "/Users/u", C, "/srv/media"}, {}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CRestoreList::toOriginal(c.rows), c.original) << c.what;
        EXPECT_EQ(CRestoreList::toFolder(c.rows), c.folder) << c.what;
        // The "-C" pairs do not count as names. A list such as "-C /Users/u -C /srv/media" is not
        // empty but holds nothing to restore, so checking for an empty list would not be enough.
        EXPECT_EQ(CRestoreList::hasMemberNames(CRestoreList::toOriginal(c.rows)), c.starts) << c.what;
        EXPECT_EQ(CRestoreList::hasMemberNames(CRestoreList::toFolder(c.rows)), c.starts) << c.what;
    }
}

// A null list or a null item is ignored. The last argument asks for the "-C" pair, which only a
// top-level item adds.
TEST_F(RestoreListTest, OneItemsEntries) {
    QStringList list;
    CRestoreList::addBackupItemToRestoreArray(nullptr, a.get(), true);
    CRestoreList::addBackupItemToRestoreArray(&list, nullptr, true);
    EXPECT_TRUE(list.isEmpty());
    CRestoreList::addBackupItemToRestoreArray(&list, docs.get(), true);
    CRestoreList::addBackupItemToRestoreArray(&list, docs.get(), false);
    CRestoreList::addBackupItemToRestoreArray(&list, a.get(), true);
    CRestoreList::addBackupItemToRestoreArray(&list, b.get(), true);
    // Documents appears twice: first after its "-C" pair, then alone from the call with false.
    // a.txt gets no pair despite the true, and the excluded b.txt leaves no trace.
    EXPECT_EQ(list, (QStringList{"-C", "/Users/u", "Documents", "Documents", "Documents/Letters/a.txt"}));
}
