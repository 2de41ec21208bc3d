// The registry's side of a burn job: which archive folders go to disc, and
// what the backups of the burn list point at when the job has ended.
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "QtPrinters.h"
#include "TempHome.h"
#include "core/CBackupItem.h"
#include "platform/CPath.h"
#include "registry/CBackupContainer.h"

namespace {

class BurnListTest : public TempHome {
protected:
    void TearDown() override {
        for (const QString& folder : m_aScratch)
            QDir(folder).removeRecursively();
        TempHome::TearDown();
    }

    // A backup whose archive folder in dest holds the named files.
    CObjPointer<CBackup> add(const QString& name, CBDeviceType type, const QString& dest, const QStringList& files) {
        CObjPointer<CBackup> backup = registry.addNewBackup(name);
        backup->setLocationDevice(QStringLiteral("Writer"), type);
        backup->setDestPath(dest);
        for (const QString& file : files) {
            QDir().mkpath(CPath::join(dest, name));
            QFile f(CPath::join(CPath::join(dest, name), file));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            backup->addArchName(file);
        }
        backup->setLastBuiltDate(QDateTime::currentDateTime());
        return backup;
    }
    QString scratch() {
        const QString folder = CBackup::createTmpFolder(QLatin1String(CBackup::kDiscBuildFolderPrefix));
        m_aScratch.append(folder);
        return folder;
    }

    CBackupContainer& registry = CBackupContainer::m_globalBackupContainer;
    QStringList m_aScratch;
};

TEST_F(BurnListTest, TheSourceRootTakesTheBuiltArchiveFolders) {
    const CObjPointer<CBackup> a = add(QStringLiteral("A"), devDiscWriter, scratch(), {QStringLiteral("fullan.tgz")});
    const CObjPointer<CBackup> b =
        add(QStringLiteral("B"), devStartupVolume, homePath(QStringLiteral("Out")), {QStringLiteral("x")});
    const CObjPointer<CBackup> c = add(QStringLiteral("C"), devDiscWriter, scratch(), {});  // no folder
    const CObjPointer<CBackup> d = add(QStringLiteral("D"), devDiscWriter, scratch(), {QStringLiteral("y")});
    d->setLastBuiltDate(QDateTime());
    const CObjPointer<CBackup> e = add(QStringLiteral("E"), devDiscWriter, QString(), {});  // no location

    auto gathered = [&] {
        QStringList folders;
        registry.addArchivesToDRFolder([&](const CObjPointer<CBackup>& backup, const QString& folder) {
            folders << backup->m_sName + QLatin1Char('=') + folder;
        });
        return folders;
    };
    // The task queue's list, in its order.
    registry.m_aBurnBackups = {d, b, a, c, e};
    EXPECT_EQ(gathered(), (QStringList{QStringLiteral("B=") + homePath(QStringLiteral("Out/B")),
                                       QStringLiteral("A=") + CPath::join(a->m_sDestPath, QStringLiteral("A"))}));
    // An empty list takes the selected backups that have been built.
    registry.m_aBurnBackups.clear();
    for (const auto& backup : {a, b, d, e})
        backup->m_bSelected = true;
    EXPECT_EQ(gathered().size(), 2);
    ASSERT_EQ(registry.m_aBurnBackups.size(), 3u);  // A, B, E in registry order
    EXPECT_EQ(registry.m_aBurnBackups[0], a);
    EXPECT_EQ(registry.m_aBurnBackups[2], e);
}

TEST_F(BurnListTest, TheEndOfAJobDeletesOnlyTheBuildFolders) {
    // A disc backup built into its temporary folder and burned; one whose
    // location is a folder of the user's (a mounted disc, say): burned,
    // never deleted; a backup of another kind only leaves the list.
    const QString built = scratch();
    const CObjPointer<CBackup> a = add(QStringLiteral("A"), devDiscWriter, built, {QStringLiteral("fullan.tgz")});
    const QString mine = homePath(QStringLiteral("media/Backup Disc"));
    const CObjPointer<CBackup> b = add(QStringLiteral("B"), devDiscWriter, mine, {QStringLiteral("fullbn.tgz")});
    const CObjPointer<CBackup> c =
        add(QStringLiteral("C"), devStartupVolume, homePath(QStringLiteral("Out")), {QStringLiteral("x")});
    a->setSelectedArchive(QStringLiteral("fullan.tgz"));
    c->setSelectedArchive(QStringLiteral("x"));
    registry.m_aBurnBackups = {a, b, c};
    registry.m_nProcessingMode = 5;
    registry.clearBurnBackups([](const CBackup&) { return true; });

    EXPECT_FALSE(QFileInfo::exists(built));
    EXPECT_TRUE(QFileInfo::exists(CPath::join(mine, QStringLiteral("B/fullbn.tgz"))));
    for (const auto& disc : {a, b}) {
        EXPECT_EQ(disc->m_sDestPath, QStringLiteral("/Volumes/Backup Disc"));
        EXPECT_TRUE(disc->m_sSelectedArchive.isEmpty());
        EXPECT_EQ(disc->m_aArchiveNames.size(), 1u);
        EXPECT_TRUE(disc->m_bModified);
    }
    EXPECT_EQ(c->m_sDestPath, homePath(QStringLiteral("Out")));
    EXPECT_EQ(c->m_sSelectedArchive, QStringLiteral("x"));
    EXPECT_TRUE(registry.m_aBurnBackups.empty());
    EXPECT_EQ(registry.m_nProcessingMode, 0);

    // Only the mode of burning returns to idle.
    registry.m_nProcessingMode = 1;
    registry.clearBurnBackups(nullptr);
    EXPECT_EQ(registry.m_nProcessingMode, 1);
}

TEST_F(BurnListTest, ABackupThatWasNotBurnedForgetsItsLostArchives) {
    // Incremental, with an archive of an earlier burn: after a failed burn
    // it points at the discs that hold the earlier archive, and its items
    // are stored again by the next build.
    const QString built = scratch();
    const CObjPointer<CBackup> a =
        add(QStringLiteral("A"), devDiscWriter, built, {QStringLiteral("incr20240102000000n.tgz")});
    a->addArchName(QStringLiteral("incr20240101000000n.tgz"));
    a->m_nMethod = methodIncremental;
    const CObjPointer<CBackupItem> item = a->insertNewItem(QStringLiteral("/home/ann/Docs"), {});
    item->setAttr(CBackupItem::attrInArchive, true);
    // Never burned before: it points nowhere afterwards.
    const CObjPointer<CBackup> b =
        add(QStringLiteral("B"), devDiscWriter, scratch(), {QStringLiteral("full20240102000000n.tgz")});
    registry.m_aBurnBackups = {a, b};
    a->m_bModified = false;
    registry.clearBurnBackups([](const CBackup&) { return false; });

    EXPECT_FALSE(QFileInfo::exists(built));
    EXPECT_EQ(a->m_aArchiveNames, std::vector<QString>{QStringLiteral("incr20240101000000n.tgz")});
    EXPECT_EQ(a->m_sDestPath, QStringLiteral("/Volumes/Backup Disc"));
    EXPECT_FALSE(item->hasAttr(CBackupItem::attrInArchive));
    EXPECT_TRUE(a->m_bModified);
    EXPECT_TRUE(b->m_aArchiveNames.empty());
    EXPECT_TRUE(b->m_sDestPath.isEmpty());
}

}  // namespace
