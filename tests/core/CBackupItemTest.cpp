#include <gtest/gtest.h>

#include "core/CBackup.h"
#include "core/CBackupItem.h"

namespace {

class ItemTreeTest : public ::testing::Test {
protected:
    void SetUp() override { CBackupItem::m_nSortOrder = 1; }
    void TearDown() override { CBackupItem::m_nSortOrder = 1; }
    CObjPointer<CBackup> backup{new CBackup(QStringLiteral("Docs"))};
};

QStringList childNames(const CBackupItemsContainer& container) {
    QStringList names;
    for (const auto& item : container.m_aItems)
        names.append(item->getName());
    return names;
}

}  // namespace

TEST_F(ItemTreeTest, StoredPathIsNormalised) {
    struct Case {
        const char* given;
        const char* stored;  // nullptr: none
        const char* name;
    };
    const Case cases[] = {
        {"/Users/ann/", "/Users/ann", "ann"},
        {"/", "/", "/"},
        {"", nullptr, ""},
        {"Documents/Letters/", "Documents/Letters", "Letters"},
        {"/Users/ann//", "/Users/ann/", "ann"},  // one trailing slash only
    };
    for (const Case& c : cases) {
        CBackupItem item(QString::fromUtf8(c.given), {});
        SCOPED_TRACE(c.given);
        if (c.stored)
            EXPECT_EQ(item.m_sPath, QString::fromUtf8(c.stored));
        else
            EXPECT_TRUE(item.m_sPath.isNull());
        EXPECT_EQ(item.getName(), QString::fromUtf8(c.name));
    }
}

TEST_F(ItemTreeTest, NewItemDefaults) {
    CBackupItem item(QStringLiteral("/a"), {});
    EXPECT_EQ(item.m_nAttributes, quint32(CBackupItem::attrIncluded));
    EXPECT_EQ(item.m_nSize, 0u);
    EXPECT_EQ(item.m_nCreator, 0u);
    EXPECT_EQ(item.m_nType, 0u);
    EXPECT_FALSE(item.m_pModificationDate.isValid());
}

TEST_F(ItemTreeTest, TopLevelNamesAreUniqueAcrossFoldersIgnoringCase) {
    ASSERT_TRUE(backup->insertNewItem(QStringLiteral("/Users/a/Documents"), {}));
    EXPECT_FALSE(backup->insertNewItem(QStringLiteral("/Users/b/Documents"), {}));
    EXPECT_FALSE(backup->insertNewItem(QStringLiteral("/Users/a/documents"), {}));
    EXPECT_TRUE(backup->insertNewItem(QStringLiteral("/Users/a/Pictures"), {}));
    EXPECT_EQ(backup->m_aItems.size(), 2u);
}

TEST_F(ItemTreeTest, AbsolutePaths) {
    auto docs = backup->insertNewItem(QStringLiteral("/Users/ann/Documents"), {});
    auto letters = docs->insertNewItem(QStringLiteral("Documents/Letters"), docs);
    auto letter = letters->insertNewItem(QStringLiteral("Documents/Letters/a.txt"), letters);
    auto root = backup->insertNewItem(QStringLiteral("/"), {});
    auto bin = root->insertNewItem(QStringLiteral("/bin"), root);
    auto users = root->insertNewItem(QStringLiteral("/Users"), root);
    auto ann = users->insertNewItem(QStringLiteral("/Users/ann"), users);

    EXPECT_EQ(docs->getAbsolutePath(), QStringLiteral("/Users/ann/Documents"));
    EXPECT_EQ(letters->getAbsolutePath(), QStringLiteral("/Users/ann/Documents/Letters"));
    EXPECT_EQ(letter->getAbsolutePath(), QStringLiteral("/Users/ann/Documents/Letters/a.txt"));
    EXPECT_EQ(root->getName(), QStringLiteral("/"));
    EXPECT_EQ(bin->getAbsolutePath(), QStringLiteral("/bin"));
    EXPECT_EQ(users->getAbsolutePath(), QStringLiteral("/Users"));
    EXPECT_EQ(ann->getAbsolutePath(), QStringLiteral("/Users/ann"));
    EXPECT_EQ(letter->getRootItem().get(), docs.get());
}

TEST_F(ItemTreeTest, ChildrenFollowTheSortOrder) {
    auto top = backup->insertNewItem(QStringLiteral("/t"), {});
    for (const char* name : {"b", "C", "a", "d"})
        top->insertNewItem(QStringLiteral("t/") + QLatin1String(name), top);
    EXPECT_EQ(childNames(*top), (QStringList{"a", "b", "C", "d"}));

    CBackupItem::m_nSortOrder = -1;
    top->sortItems(true);
    EXPECT_EQ(childNames(*top), (QStringList{"d", "C", "b", "a"}));
    top->insertNewItem(QStringLiteral("t/bb"), top);
    EXPECT_EQ(childNames(*top), (QStringList{"d", "C", "bb", "b", "a"}));
    EXPECT_FALSE(top->insertNewItem(QStringLiteral("t/BB"), top));
}

TEST_F(ItemTreeTest, ComparisonWithNoneIsNeverEqual) {
    CBackupItem none(QString(), {});
    CBackupItem other(QStringLiteral("/x"), {});
    CBackupItem none2(QString(), {});
    EXPECT_FALSE(none == other);
    EXPECT_FALSE(none == none2);
    EXPECT_TRUE(none != none2);
    EXPECT_FALSE(none < other);
    EXPECT_FALSE(none > other);
}

TEST_F(ItemTreeTest, RemovalLeavesOthersAndIgnoresBadInput) {
    auto top = backup->insertNewItem(QStringLiteral("/t"), {});
    auto a = top->insertNewItem(QStringLiteral("t/a"), top);
    auto b = top->insertNewItem(QStringLiteral("t/b"), top);
    a->insertNewItem(QStringLiteral("t/a/x"), a);

    top->removeItemAt(-1);
    top->removeItemAt(2);
    top->removeItem({});
    CObjPointer<CBackupItem> stranger(new CBackupItem(QStringLiteral("t/zz"), top));
    top->removeItem(stranger);
    EXPECT_EQ(top->m_aItems.size(), 2u);

    top->removeItem(a);
    EXPECT_EQ(childNames(*top), QStringList{"b"});
    EXPECT_TRUE(a->m_aItems.empty());  // its subtree went first
    EXPECT_EQ(a->refCount(), 1);       // only the test still holds it
    top->removeItemAt(0);
    EXPECT_TRUE(top->m_aItems.empty());
}

TEST_F(ItemTreeTest, IncludeByUserRecordsOnlyChoicesThatDifferFromFilters) {
    auto root = backup->insertNewItem(QStringLiteral("/"), {});
    auto volumes = root->insertNewItem(QStringLiteral("/Volumes"), root);
    auto docs = backup->insertNewItem(QStringLiteral("/Users/ann/Documents"), {});
    auto docVolumes = docs->insertNewItem(QStringLiteral("Documents/Volumes"), docs);
    auto x = docs->insertNewItem(QStringLiteral("Documents/x"), docs);
    auto deepVolumes = x->insertNewItem(QStringLiteral("Documents/x/Volumes"), x);
    auto pictures = backup->insertNewItem(QStringLiteral("/Users/ann/Pictures"), {});
    auto lowerVolumes = pictures->insertNewItem(QStringLiteral("Pictures/volumes"), pictures);

    struct Case {
        CObjPointer<CBackupItem> item;
        quint32 before;
        bool include;
        quint32 after;
    };
    using I = CBackupItem;
    const Case cases[] = {
        // "Volumes" right below a top-level folder is never switched on.
        {volumes, 0, true, 0},
        {volumes, I::attrIncluded, true, I::attrIncluded | I::attrExcludedByUser},
        {docVolumes, 0, true, 0},
        // Two levels down, or in other letter case, it is an ordinary folder.
        {deepVolumes, 0, true, I::attrIncludedByUser},
        {lowerVolumes, 0, true, I::attrIncludedByUser},
        // Switching off what the filters exclude records nothing.
        {x, 0, false, 0},
        {x, I::attrIncludedByUser, false, 0},
        {x, I::attrIncluded, false, I::attrIncluded | I::attrExcludedByUser},
        {x, I::attrIncluded | I::attrExcludedByUser, true, I::attrIncluded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item->m_sPath.toStdString());
        c.item->m_nAttributes = c.before;
        c.item->setIncludeByUser(c.include);
        EXPECT_EQ(c.item->m_nAttributes, c.after);
    }
}

TEST_F(ItemTreeTest, ParentInclusionWalksUp) {
    auto top = backup->insertNewItem(QStringLiteral("/t"), {});
    auto mid = top->insertNewItem(QStringLiteral("t/m"), top);
    auto leaf = mid->insertNewItem(QStringLiteral("t/m/l"), mid);
    EXPECT_TRUE(top->isParentIncluded());
    EXPECT_TRUE(leaf->isParentIncluded());
    top->m_nAttributes = CBackupItem::attrIncluded | CBackupItem::attrExcludedByUser;
    EXPECT_FALSE(leaf->isParentIncluded());
    top->m_nAttributes = CBackupItem::attrIncludedByUser;
    mid->m_nAttributes = 0;
    EXPECT_FALSE(leaf->isParentIncluded());
    mid->m_nAttributes = CBackupItem::attrIncludedByUser;
    EXPECT_TRUE(leaf->isParentIncluded());
}

TEST_F(ItemTreeTest, ResetLocationClearsInArchiveEverywhere) {
    auto top = backup->insertNewItem(QStringLiteral("/t"), {});
    auto child = top->insertNewItem(QStringLiteral("t/c"), top);
    top->m_nAttributes |= CBackupItem::attrInArchive;
    child->m_nAttributes |= CBackupItem::attrInArchive | CBackupItem::attrOnDisk;
    backup->resetLocationInBackup();
    EXPECT_FALSE(top->hasAttr(CBackupItem::attrInArchive));
    EXPECT_EQ(child->m_nAttributes, quint32(CBackupItem::attrIncluded | CBackupItem::attrOnDisk));
}

TEST_F(ItemTreeTest, SelfAssignmentKeepsTheObject) {
    CObjPointer<CBackupItem> p(new CBackupItem(QStringLiteral("/x"), {}));
    CObjPointer<CBackupItem>& alias = p;
    p = alias;
    p = p.get();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->refCount(), 1);
    EXPECT_EQ(p->m_sPath, QStringLiteral("/x"));
}

TEST(ItemTreeDeathTest, DereferencingAnEmptyPointerStops) {
    CObjPointer<CBackupItem> empty;
    EXPECT_DEATH((void)empty->getName(), "m_pkObject");
}

TEST_F(ItemTreeTest, DeepAndWideTreesAreDestroyedCompletely) {
    // Run under the sanitizer preset, a leaked or twice-destroyed item fails
    // this test. A chain 100 000 levels deep: recursion in the destructors would
    // overflow the stack long before the end.
    {
        CObjPointer<CBackup> deep(new CBackup(QStringLiteral("Deep")));
        CObjPointer<CBackupItem> item = deep->insertNewItem(QStringLiteral("/d"), {});
        // Siblings are all that is compared, so one short path serves every level.
        for (int i = 0; i < 100000; ++i) {
            item = item->insertNewItem(QStringLiteral("d/x"), item);
            ASSERT_TRUE(item);
        }
        CObjPointer<CBackupItem> leaf = item;
        item.reset();
        EXPECT_EQ(leaf->getRootItem()->m_sPath, QStringLiteral("/d"));
        leaf.reset();
    }
    // A wide tree: the same number of items below one folder.
    {
        CObjPointer<CBackup> wide(new CBackup(QStringLiteral("Wide")));
        CObjPointer<CBackupItem> top = wide->insertNewItem(QStringLiteral("/w"), {});
        for (int i = 0; i < 100000; ++i)
            top->m_aItems.push_back(CObjPointer<CBackupItem>(new CBackupItem(QStringLiteral("w/%1").arg(i), top)));
        CObjPointer<CBackupItem> kept = top->m_aItems[5];
        wide.reset();  // the registry's last reference goes
        // An item held from outside outlives the tree but is detached from it.
        EXPECT_EQ(kept->refCount(), 1);
        EXPECT_TRUE(kept->m_aItems.empty());
    }
}

namespace {

// A view wrapper that records whether its item let go of it.
class RecordingWrapper final : public IItemViewWrapper {
public:
    explicit RecordingWrapper(int* destroyed) : m_pDestroyed(destroyed) {}
    ~RecordingWrapper() override { ++*m_pDestroyed; }
    void detachItem() override { m_bDetached = true; }
    bool m_bDetached = false;
    int* m_pDestroyed;
};

}  // namespace

TEST_F(ItemTreeTest, ItemDetachesAndReleasesItsViewWrapper) {
    int destroyed = 0;
    CObjPointer<CBackupItem> top = backup->insertNewItem(QStringLiteral("/Users/ann/Documents"), {});
    CObjPointer<CBackupItem> child = top->insertNewItem(QStringLiteral("Documents/a"), top);
    child->m_pIBackupItem = new RecordingWrapper(&destroyed);
    top->m_pIBackupItem = new RecordingWrapper(&destroyed);
    // A view still holding the child's wrapper keeps it, detached.
    CObjPointer<IItemViewWrapper> held = child->m_pIBackupItem;
    child.reset();
    top.reset();
    backup->removeAllItems();
    EXPECT_EQ(destroyed, 1);
    ASSERT_TRUE(held);
    EXPECT_TRUE(static_cast<RecordingWrapper*>(held.get())->m_bDetached);
    held.reset();
    EXPECT_EQ(destroyed, 2);
}
