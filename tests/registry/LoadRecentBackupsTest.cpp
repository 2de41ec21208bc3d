#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "TempHome.h"
#include "registry/CBackupContainer.h"

namespace {

class LoadRecentTest : public TempHome {
protected:
    CBackupContainer& registry = CBackupContainer::m_globalBackupContainer;

    void saveXml(const QString& name, bool scheduled) {
        registry.m_nBackupInfoFormat = 0;
        CObjPointer<CBackup> b(new CBackup(name));
        b->m_bScheduled = scheduled;
        ASSERT_TRUE(b->save());
    }
};

}  // namespace

TEST_F(LoadRecentTest, OneInfoFileAmongOtherFilesGivesOneEntry) {
    saveXml(QStringLiteral("Docs"), false);
    writeFile(QStringLiteral("Library/Application Support/Velmora Kastell/Backups/notes.txt"), "hello");
    registry.loadRecentBackups();
    ASSERT_EQ(registry.m_aBackups.size(), 1u);
    EXPECT_EQ(registry.m_aBackups.front()->m_sName, QStringLiteral("Docs"));
    EXPECT_FALSE(registry.m_aBackups.front()->m_bModified);
    EXPECT_TRUE(m_status.statusTexts().isEmpty());
    EXPECT_EQ(m_status.m_iProgressStarts, 1);
}

TEST_F(LoadRecentTest, EmptyFolderIsReported) {
    registry.loadRecentBackups();
    EXPECT_TRUE(registry.m_aBackups.empty());
    EXPECT_EQ(m_status.statusTexts(), QStringList{QStringLiteral("The recent backups have not been found")});
    EXPECT_FALSE(m_status.m_aStatus.first().flag);
    EXPECT_TRUE(QFileInfo(CBackupContainer::getBackupsPath()).isDir());
}

TEST_F(LoadRecentTest, DamagedFilesAreDroppedAndTheRestLoads) {
    saveXml(QStringLiteral("Good"), false);
    writeFile(QStringLiteral("Library/Application Support/Velmora Kastell/Backups/Bad.bifx"), "<plist><dict>");
    writeFile(QStringLiteral("Library/Application Support/Velmora Kastell/Backups/Empty.bif"), "");
    registry.loadRecentBackups();
    ASSERT_EQ(registry.m_aBackups.size(), 1u);
    EXPECT_EQ(registry.m_aBackups.front()->m_sName, QStringLiteral("Good"));
}

TEST_F(LoadRecentTest, TheNameInTheFileWinsAndOrderIsKept) {
    saveXml(QStringLiteral("Beta"), false);
    saveXml(QStringLiteral("Delta"), false);
    // A file whose stored name sorts elsewhere than its file name.
    QFile::rename(CBackupContainer::getBackupsPath() + QStringLiteral("/Beta.bifx"),
                  CBackupContainer::getBackupsPath() + QStringLiteral("/Zulu.bifx"));
    registry.loadRecentBackups();
    ASSERT_EQ(registry.m_aBackups.size(), 2u);
    EXPECT_EQ(registry.m_aBackups[0]->m_sName, QStringLiteral("Beta"));
    EXPECT_EQ(registry.m_aBackups[1]->m_sName, QStringLiteral("Delta"));
    EXPECT_TRUE(registry.findBackup(QStringLiteral("beta")));
}

TEST_F(LoadRecentTest, AgentKeepsOnlyScheduledBackups) {
    saveXml(QStringLiteral("Nightly"), true);
    saveXml(QStringLiteral("Manual"), false);
    writeFile(QStringLiteral("Library/Application Support/Velmora Kastell/Backups/Broken.bifx"), "junk");
    registry.m_pMainWnd = nullptr;
    registry.loadRecentScheduledBackups();
    ASSERT_EQ(registry.m_aBackups.size(), 1u);
    EXPECT_EQ(registry.m_aBackups.front()->m_sName, QStringLiteral("Nightly"));
}

// The definitions alone (kastell list, show): every option and, from a
// binary file, the archive names; no item tree, in either format, and a
// damaged file still leaves the registry.
TEST_F(LoadRecentTest, DefinitionsComeWithoutTheItemTree) {
    writeFile(QStringLiteral("data/a.txt"), "a");
    for (int format : {1, 0}) {
        SCOPED_TRACE(format);
        registry.removeAllBackups();
        QDir(CBackupContainer::getBackupsPath()).removeRecursively();
        registry.m_nBackupInfoFormat = format;
        CObjPointer<CBackup> b(new CBackup(QStringLiteral("Docs")));
        b->m_nMethod = methodIncremental;
        b->m_bScheduled = true;
        b->m_nTimeHH = 7;
        b->addItemFromDisk(homePath(QStringLiteral("data")));
        b->addArchName(QStringLiteral("incr20200101000000n.tgz"));
        ASSERT_EQ(b->m_aItems.size(), 1u);
        ASSERT_TRUE(b->save());
        writeFile(QStringLiteral("Library/Application Support/Velmora Kastell/Backups/Bad.bif"), "junk");

        registry.loadRecentBackupDefinitions();
        ASSERT_EQ(registry.m_aBackups.size(), 1u);
        const CBackup& loaded = *registry.m_aBackups.front();
        EXPECT_EQ(loaded.m_sName, QStringLiteral("Docs"));
        EXPECT_EQ(loaded.m_nMethod, methodIncremental);
        EXPECT_TRUE(loaded.m_bScheduled);
        EXPECT_EQ(loaded.m_nTimeHH, 7);
        EXPECT_TRUE(loaded.m_aItems.empty());
        if (format == 1) {
            EXPECT_EQ(loaded.m_aArchiveNames, std::vector<QString>{QStringLiteral("incr20200101000000n.tgz")});
        }
    }
}

TEST_F(LoadRecentTest, AgentCreatesNoFolders) {
    registry.loadRecentScheduledBackups();
    EXPECT_TRUE(registry.m_aBackups.empty());
    EXPECT_FALSE(QFileInfo::exists(CBackupContainer::getAppSupportPath()));
}

TEST_F(LoadRecentTest, NameHelpers) {
    EXPECT_EQ(CBackupContainer::getBackupNameFromPath(QStringLiteral("/x/Docs.bif")), QStringLiteral("Docs"));
    EXPECT_EQ(CBackupContainer::getBackupNameFromPath(QStringLiteral("My Docs.BIFX")), QStringLiteral("My Docs"));
    EXPECT_TRUE(CBackupContainer::getBackupNameFromPath(QStringLiteral("/x/Docs.txt")).isNull());
    EXPECT_TRUE(CBackupContainer::matchFileAsBIF(QStringLiteral("a.Bif")));
    EXPECT_FALSE(CBackupContainer::matchFileAsBIF(QStringLiteral("a.bif.txt")));
}
