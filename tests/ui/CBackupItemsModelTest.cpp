// The contents browser's model over real files in a temporary HOME: lazy
// children read from disk, the cells, switching, the remove rules, adding
// and dropping, sorting, the find filter, and indexes that outlive their
// items.
#include <QAbstractItemModelTester>
#include <QDir>
#include <QLocale>
#include <QMimeData>
#include <QSignalSpy>
#include <QTimeZone>
#include <QUrl>
#include <gtest/gtest.h>

#include "ScopedTimeZone.h"
#include "TempHome.h"
#include "core/CBackup.h"
#include "core/CBackupItem.h"
#include "registry/CBackupContainer.h"
#include "ui/CBackupItemsModel.h"
#include "ui/IBackupItem.h"

namespace {

class BackupItemsModelTest : public TempHome {
protected:
    void SetUp() override {
        TempHome::SetUp();
        writeFile(QStringLiteral("Docs/a.txt"), "aaa");
        writeFile(QStringLiteral("Docs/Letters/l1.txt"), "letter");
        writeFile(QStringLiteral("Docs/Letters/l2.txt"), "letter 2");
        writeFile(QStringLiteral("Music/song.ogg"), "la");
        backup = CObjPointer<CBackup>(new CBackup(QStringLiteral("Docs")));
        backup->addItemFromDisk(homePath(QStringLiteral("Docs")));
        backup->m_bModified = false;
        model.setBackup(backup.get());
    }
    void TearDown() override {
        model.setBackup(nullptr);
        backup.reset();
        TempHome::TearDown();
    }

    QModelIndex top() const { return model.index(0, 0); }
    // The row of a child by name below parent (reads the folder when first
    // counted), or an invalid index.
    QModelIndex child(const QModelIndex& parent, const QString& name) const {
        const int rows = model.rowCount(parent);
        for (int row = 0; row < rows; ++row) {
            const QModelIndex index = model.index(row, 0, parent);
            if (index.data().toString() == name)
                return index;
        }
        return {};
    }
    QStringList names(const QModelIndex& parent) const {
        QStringList list;
        const int rows = model.rowCount(parent);
        for (int row = 0; row < rows; ++row)
            list.append(model.index(row, 0, parent).data().toString());
        return list;
    }

    CObjPointer<CBackup> backup;
    CBackupItemsModel model;
};

}  // namespace

TEST_F(BackupItemsModelTest, ChildrenAreReadWhenFirstCountedAndNeverByData) {
    CBackupItem* docs = backup->m_aItems[0].get();
    ASSERT_TRUE(docs->m_aItems.empty());
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_TRUE(model.hasChildren(top()));

    // Every role of every column: nothing is read.
    for (int column = 0; column < CBackupItemsModel::kColumnCount; ++column) {
        for (int role : {Qt::DisplayRole, Qt::DecorationRole, Qt::ToolTipRole, Qt::CheckStateRole,
                         Qt::AccessibleTextRole, Qt::TextAlignmentRole})
            (void)model.data(top().siblingAtColumn(column), role);
        (void)model.flags(top().siblingAtColumn(column));
    }
    EXPECT_TRUE(docs->m_aItems.empty());

    QSignalSpy read(&model, &CBackupItemsModel::folderRead);
    EXPECT_EQ(names(top()), (QStringList{QStringLiteral("a.txt"), QStringLiteral("Letters")}));
    EXPECT_EQ(read.count(), 1);
    // Counted again without a collapse: no second read.
    writeFile(QStringLiteral("Docs/b.txt"), "b");
    EXPECT_EQ(model.rowCount(top()), 2);
    EXPECT_EQ(read.count(), 1);
    // A file is not a folder: never read, no expander.
    const QModelIndex a = child(top(), QStringLiteral("a.txt"));
    EXPECT_FALSE(model.hasChildren(a));
    EXPECT_EQ(model.rowCount(a), 0);
    EXPECT_TRUE(model.flags(a) & Qt::ItemNeverHasChildren);
}

TEST_F(BackupItemsModelTest, CollapsingMakesTheNextCountReadTheFolderAgain) {
    const QModelIndex letters = child(top(), QStringLiteral("Letters"));
    ASSERT_TRUE(letters.isValid());
    EXPECT_EQ(names(letters), (QStringList{QStringLiteral("l1.txt"), QStringLiteral("l2.txt")}));
    // A selection held on l2.txt follows its item when a file lands before it.
    const QPersistentModelIndex held(model.index(1, 0, letters));
    writeFile(QStringLiteral("Docs/Letters/l0 new.txt"), "new");
    EXPECT_EQ(model.rowCount(letters), 2);
    model.setShouldRefresh(letters);
    EXPECT_EQ(names(letters),
              (QStringList{QStringLiteral("l0 new.txt"), QStringLiteral("l1.txt"), QStringLiteral("l2.txt")}));
    EXPECT_EQ(held.row(), 2);
    EXPECT_EQ(held.data().toString(), QStringLiteral("l2.txt"));
    // The new file was read like any other: on disk, with its size.
    const QModelIndex fresh = child(letters, QStringLiteral("l0 new.txt"));
    EXPECT_EQ(fresh.siblingAtColumn(CBackupItemsModel::colSize).data().toString(), QLocale().formattedDataSize(3, 1));
    EXPECT_TRUE(backup->m_bModified);
}

TEST_F(BackupItemsModelTest, CellsShowLocationDateSizeAndInclusion) {
    CBackupItem* docs = backup->m_aItems[0].get();
    (void)model.rowCount(top());
    CBackupItem* a = docs->m_aItems[0].get();
    ASSERT_EQ(a->getName(), QStringLiteral("a.txt"));

    struct Case {
        quint32 flags;
        const char* image;
    } cases[] = {
        {CBackupItem::attrInArchive | CBackupItem::attrOnDisk, "MixedLocation"},
        {CBackupItem::attrInArchive, "BackupLocation"},
        {CBackupItem::attrOnDisk, "HDLocation"},
        {0, ""},
    };
    for (const Case& c : cases) {
        a->setAttr(CBackupItem::attrInArchive | CBackupItem::attrOnDisk, false);
        a->setAttr(c.flags, true);
        EXPECT_EQ(IBackupItem::locationImageName(*a), QLatin1String(c.image)) << c.image;
        const QModelIndex location =
            child(top(), QStringLiteral("a.txt")).siblingAtColumn(CBackupItemsModel::colLocation);
        EXPECT_EQ(model.data(location, Qt::DecorationRole).isNull() ||
                      qvariant_cast<QIcon>(model.data(location, Qt::DecorationRole)).isNull(),
                  c.flags == 0);
        EXPECT_FALSE(model.data(location, Qt::ToolTipRole).toString().isEmpty());
    }

    // Sizes in the user's locale and the window's one unit system, "--" for
    // a folder, "bundle" for a package; dates in the user's locale.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    a->m_nSize = 1234567;
    EXPECT_EQ(CBackupItemsModel::formatSize(*a), QStringLiteral("1,2 MiB"));
    const QDateTime when(QDate(2026, 12, 16), QTime(18, 18, 4));
    EXPECT_EQ(CBackupItemsModel::formatDate(when), QStringLiteral("16.12.26 18:18"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // (Newer locale data puts a narrow no-break space before "PM".)
    EXPECT_EQ(CBackupItemsModel::formatDate(when).replace(QChar(0x202f), QLatin1Char(' ')),
              QStringLiteral("12/16/26 6:18 PM"));
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(CBackupItemsModel::formatSize(*docs), QStringLiteral("--"));
    docs->setAttr(CBackupItem::attrPackage, true);
    EXPECT_EQ(CBackupItemsModel::formatSize(*docs), QStringLiteral("bundle"));
    docs->setAttr(CBackupItem::attrPackage, false);

    // Dates in local time (here in the C locale); none shows nothing.
    {
        const ScopedTimeZone zone("America/St_Johns");
        const QDateTime date(QDate(2024, 1, 15), QTime(12, 0, 5), Qt::UTC);
        EXPECT_EQ(CBackupItemsModel::formatDate(date), QStringLiteral("15 Jan 2024 08:30:05"));
        EXPECT_EQ(CBackupItemsModel::formatDate(QDateTime()), QString());
    }

    // Check box: checked when the item and its parents are included.
    const QModelIndex check = child(top(), QStringLiteral("a.txt")).siblingAtColumn(CBackupItemsModel::colIncluded);
    EXPECT_EQ(check.data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_TRUE(model.flags(check) & Qt::ItemIsUserCheckable);
    EXPECT_TRUE(model.flags(check) & Qt::ItemIsEnabled);
}

TEST_F(BackupItemsModelTest, UncheckingAFolderUnchecksAndDisablesItsShownChildren) {
    const QModelIndex letters = child(top(), QStringLiteral("Letters"));
    ASSERT_EQ(model.rowCount(letters), 2);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    ASSERT_TRUE(
        model.setData(letters.siblingAtColumn(CBackupItemsModel::colIncluded), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_TRUE(backup->m_bModified);
    CBackupItem* item = model.itemAt(letters);
    EXPECT_TRUE(item->hasAttr(CBackupItem::attrExcludedByUser));
    for (int row = 0; row < 2; ++row) {
        const QModelIndex box = model.index(row, CBackupItemsModel::colIncluded, letters);
        EXPECT_EQ(box.data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
        EXPECT_FALSE(model.flags(box) & Qt::ItemIsEnabled);
        // The child keeps its own flags: switching the folder on again shows it checked.
        EXPECT_TRUE(model.itemAt(box)->isIncluded());
    }
    // The folder's row and its children's rows were announced.
    bool sawChildren = false;
    for (const QList<QVariant>& args : changed) {
        const QModelIndex from = args.at(0).toModelIndex();
        if (from.parent() == letters && from.row() == 0 && args.at(1).toModelIndex().row() == 1)
            sawChildren = true;
    }
    EXPECT_TRUE(sawChildren);

    ASSERT_TRUE(
        model.setData(letters.siblingAtColumn(CBackupItemsModel::colIncluded), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(model.index(0, CBackupItemsModel::colIncluded, letters).data(Qt::CheckStateRole).toInt(), Qt::Checked);
}

TEST_F(BackupItemsModelTest, RemoveRulesByRowKind) {
    const QModelIndex letters = child(top(), QStringLiteral("Letters"));
    ASSERT_EQ(model.rowCount(letters), 2);
    CBackupItem* lettersItem = model.itemAt(letters);
    // An item only the archive listing knew of, gone from disk and archive.
    CObjPointer<CBackupItem> ghost =
        lettersItem->insertNewItem(QStringLiteral("Docs/Letters/zz ghost.txt"), CObjPointer<CBackupItem>(lettersItem));
    model.reload();
    const QModelIndex lettersAgain = child(top(), QStringLiteral("Letters"));
    ASSERT_EQ(model.rowCount(lettersAgain), 3);

    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    backup->m_bModified = false;
    // Last row first, as the browser walks them.
    model.removeItems({ghost, CObjPointer<CBackupItem>(model.itemAt(model.index(0, 0, lettersAgain)))});
    EXPECT_TRUE(backup->m_bModified);
    // The file on disk stays, switched off; the ghost left its folder.
    EXPECT_EQ(names(lettersAgain), (QStringList{QStringLiteral("l1.txt"), QStringLiteral("l2.txt")}));
    EXPECT_EQ(model.index(0, CBackupItemsModel::colIncluded, lettersAgain).data(Qt::CheckStateRole).toInt(),
              Qt::Unchecked);
    EXPECT_EQ(removed.count(), 1);

    // A top-level item leaves the tree.
    model.removeItems({CObjPointer<CBackupItem>(model.itemAt(top()))});
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_TRUE(backup->m_aItems.empty());
    EXPECT_EQ(removed.count(), 2);
}

TEST_F(BackupItemsModelTest, AddingPathsInsertsRowsInOrderAndDropsNeedABackup) {
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    EXPECT_TRUE(model.addPaths(
        {homePath(QStringLiteral("Music")), homePath(QStringLiteral("Docs")), QStringLiteral("relative/path")}));
    EXPECT_EQ(names(QModelIndex()), (QStringList{QStringLiteral("Docs"), QStringLiteral("Music")}));
    ASSERT_EQ(inserted.count(), 1);  // the duplicate name and the relative path add nothing
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 1);
    EXPECT_FALSE(model.addPaths({}));

    QMimeData drag;
    drag.setUrls({QUrl::fromLocalFile(homePath(QStringLiteral("Docs/a.txt")))});
    EXPECT_TRUE(model.canDropMimeData(&drag, Qt::CopyAction, -1, -1, QModelIndex()));
    EXPECT_FALSE(model.canDropMimeData(&drag, Qt::MoveAction, -1, -1, QModelIndex()));
    QMimeData remote;
    remote.setUrls({QUrl(QStringLiteral("https://example.org/a.txt"))});
    EXPECT_FALSE(model.canDropMimeData(&remote, Qt::CopyAction, -1, -1, QModelIndex()));
    // Dropped onto a row, the file still becomes a top-level item.
    EXPECT_TRUE(model.dropMimeData(&drag, Qt::CopyAction, 0, 0, top()));
    EXPECT_EQ(names(QModelIndex()),
              (QStringList{QStringLiteral("a.txt"), QStringLiteral("Docs"), QStringLiteral("Music")}));

    model.setBackup(nullptr);
    EXPECT_FALSE(model.canDropMimeData(&drag, Qt::CopyAction, -1, -1, QModelIndex()));
    EXPECT_FALSE(model.dropMimeData(&drag, Qt::CopyAction, -1, -1, QModelIndex()));
    EXPECT_FALSE(model.addPaths({homePath(QStringLiteral("Music"))}));
    EXPECT_EQ(model.flags(QModelIndex()), Qt::NoItemFlags);
}

TEST_F(BackupItemsModelTest, SortingKeepsHeldIndexesOnTheirItems) {
    const QModelIndex letters = child(top(), QStringLiteral("Letters"));
    ASSERT_EQ(model.rowCount(letters), 2);
    const QPersistentModelIndex heldLetters(letters);
    const QPersistentModelIndex heldL1(model.index(0, 0, letters));
    CBackupItem::m_nSortOrder = -1;
    model.sortTree();
    EXPECT_EQ(names(top()), (QStringList{QStringLiteral("Letters"), QStringLiteral("a.txt")}));
    EXPECT_EQ(heldLetters.row(), 0);
    EXPECT_EQ(heldL1.row(), 1);
    EXPECT_EQ(heldL1.data().toString(), QStringLiteral("l1.txt"));
    // Rows are still found by their names in the new order.
    EXPECT_EQ(model.parent(heldL1), QModelIndex(heldLetters));
}

TEST_F(BackupItemsModelTest, FindNarrowsToMatchesAndTheirFoldersWithoutReadingTheDisk) {
    // Letters was read; a listing told of Docs/Archive/2019/old letter.txt.
    (void)model.rowCount(child(top(), QStringLiteral("Letters")));
    CBackupItem* docs = backup->m_aItems[0].get();
    CObjPointer<CBackupItem> archive =
        docs->insertNewItem(QStringLiteral("Docs/Archive"), CObjPointer<CBackupItem>(docs));
    archive->setAttr(CBackupItem::attrDirectory, true);
    CObjPointer<CBackupItem> year = archive->insertNewItem(QStringLiteral("Docs/Archive/2019"), archive);
    year->setAttr(CBackupItem::attrDirectory, true);
    year->insertNewItem(QStringLiteral("Docs/Archive/2019/Old LETTER.txt"), year);
    writeFile(QStringLiteral("Docs/Archive/letter on disk only.txt"), "x");

    model.setFilterText(QStringLiteral("letter"));
    EXPECT_TRUE(model.isFiltered());
    EXPECT_EQ(names(QModelIndex()), QStringList{QStringLiteral("Docs")});
    EXPECT_EQ(names(top()), (QStringList{QStringLiteral("Archive"), QStringLiteral("Letters")}));
    const QModelIndex archiveRow = model.index(0, 0, top());
    EXPECT_EQ(names(archiveRow), QStringList{QStringLiteral("2019")});
    EXPECT_EQ(names(model.index(0, 0, archiveRow)), QStringList{QStringLiteral("Old LETTER.txt")});
    // Letters matches itself; its files do not.
    EXPECT_TRUE(names(model.index(1, 0, top())).isEmpty());
    EXPECT_FALSE(model.hasChildren(model.index(1, 0, top())));
    // Nothing was read: the file on disk in Archive is not in the tree.
    EXPECT_EQ(archive->m_aItems.size(), 1u);
    EXPECT_EQ(model.filteredItemCount(), 5);
    // Parents of filtered rows are found in the filtered rows.
    const QModelIndex old = model.index(0, 0, model.index(0, 0, archiveRow));
    EXPECT_EQ(model.parent(old), model.index(0, 0, archiveRow));

    model.setFilterText(QStringLiteral("no such name"));
    EXPECT_EQ(model.rowCount(), 0);
    model.setFilterText(QString());
    EXPECT_FALSE(model.isFiltered());
    EXPECT_EQ(names(top()),
              (QStringList{QStringLiteral("a.txt"), QStringLiteral("Archive"), QStringLiteral("Letters")}));
}

TEST_F(BackupItemsModelTest, IndexesOfItemsDestroyedBehindTheModelStayHarmless) {
    const QModelIndex letters = child(top(), QStringLiteral("Letters"));
    ASSERT_EQ(model.rowCount(letters), 2);
    const QModelIndex l1 = model.index(0, 0, letters);
    // The tree goes away without the model being told (a revert, say).
    backup->removeAllItems();
    EXPECT_FALSE(l1.data().isValid());
    EXPECT_FALSE(model.parent(l1).isValid());
    EXPECT_EQ(model.rowCount(l1), 0);
    EXPECT_EQ(model.flags(l1), Qt::NoItemFlags);
    EXPECT_FALSE(model.index(0, 0, l1).isValid());
    model.reload();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(BackupItemsModelTest, PassesTheItemModelTester) {
    // The tester walks every row, in both filter states and after changes.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    (void)model.rowCount(child(top(), QStringLiteral("Letters")));
    model.addPaths({homePath(QStringLiteral("Music"))});
    model.setFilterText(QStringLiteral("l"));
    CBackupItem::m_nSortOrder = -1;
    model.sortTree();
    // Rows of the filter are found in the reversed order too.
    const QModelIndex letters = model.index(0, 0, model.index(0, 0));
    EXPECT_EQ(letters.data().toString(), QStringLiteral("Letters"));
    EXPECT_EQ(model.parent(model.index(1, 0, letters)), letters);
    EXPECT_EQ(model.index(1, 0, letters).data().toString(), QStringLiteral("l1.txt"));
    CBackupItem::m_nSortOrder = 1;
    model.sortTree();
    model.setFilterText(QString());
    model.removeItems({CObjPointer<CBackupItem>(backup->m_aItems[1].get())});
    CBackupItem::m_nSortOrder = -1;
    model.sortTree();
    CBackupItem::m_nSortOrder = 1;
    model.sortTree();
    model.setBackup(nullptr);
}
