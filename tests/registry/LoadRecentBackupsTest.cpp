/*
 * Writes backup info files into the backups folder, or beside the archives, and checks what the
 * container makes of them when it loads. There are three ways in: the whole load, the load of
 * scheduled backups for the agent, and the load of the definitions without item trees. The tests
 * then follow the files that go wrong: damaged ones are listed and keep their names taken, a later
 * copy beside the archives wins, and an import brings a lost backup back. The container is one
 * global object, so tests that load more than once empty it in between.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include "TempHome.h"
#include "registry/CBackupContainer.h"

namespace {

class LoadRecentTest : public TempHome {
protected:
    CBackupContainer& registry = CBackupContainer::m_globalBackupContainer;

    // Saves a backup that is not added to the container, so the container can learn of it only
    // from the file. Format 0 gives a .bifx file. A failed assertion here ends this helper and not
    // the test that called it.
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
    // A file with another extension must be passed over without a word: no entry and no status
    // line.
    writeFile(QStringLiteral("Library/Application Support/Velmora Kastell/Backups/notes.txt"), "hello");
    registry.loadRecentBackups();
    ASSERT_EQ(registry.m_aBackups.size(), 1u);
    EXPECT_EQ(registry.m_aBackups.front()->m_sName, QStringLiteral("Docs"));
    // Filling in a backup from its file must not count as a change to it.
    EXPECT_FALSE(registry.m_aBackups.front()->m_bModified);
    EXPECT_TRUE(m_status.statusTexts().isEmpty());
    EXPECT_EQ(m_status.m_iProgressStarts, 1);
}

TEST_F(LoadRecentTest, EmptyFolderIsReported) {
    registry.loadRecentBackups();
    EXPECT_TRUE(registry.m_aBackups.empty());
    EXPECT_EQ(m_status.statusTexts(), QStringList{QStringLiteral("The recent backups have not been found")});
    EXPECT_FALSE(m_status.m_aStatus.first().flag);
    // This load creates the missing folder, unlike the agent's load further down.
    EXPECT_TRUE(QFileInfo(CBackupContainer::getBackupsPath()).isDir());
}

TEST_F(LoadRecentTest, DamagedFilesAreDroppedAndTheRestLoads) {
    saveXml(QStringLiteral("Good"), false);
    // One file breaks off inside its XML and the other has no content; neither may keep "Good"
    // from loading.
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
    // By file name the order would be Delta, Zulu. The second file holds the name "Beta", so the
    // list must be ordered by the stored names: Beta, Delta.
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
    // The scheduled load has to work without a window to report to, even when it meets a broken
    // file.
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
        // Each pass writes a file with a different extension, so the file of the pass before has
        // to go, or "Docs" would be there twice.
        QDir(CBackupContainer::getBackupsPath()).removeRecursively();
        registry.m_nBackupInfoFormat = format;
        CObjPointer<CBackup> b(new CBackup(QStringLiteral("Docs")));
        b->m_nMethod = methodIncremental;
        b->m_bScheduled = true;
        b->m_nTimeHH = 7;
        // The saved file holds an item, so the empty tree after loading shows that the item was
        // left out and not that there was none.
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
        // Format 1 is the binary form. For the XML form nothing is checked about the archive
        // names.
        if (format == 1) {
            EXPECT_EQ(loaded.m_aArchiveNames, std::vector<QString>{QStringLiteral("incr20200101000000n.tgz")});
        }
    }
}

TEST_F(LoadRecentTest, AgentCreatesNoFolders) {
    registry.loadRecentScheduledBackups();
    EXPECT_TRUE(registry.m_aBackups.empty());
    // The agent's load finds no folder and must leave it so, where the whole load would create it.
    EXPECT_FALSE(QFileInfo::exists(CBackupContainer::getAppSupportPath()));
}

TEST_F(LoadRecentTest, NameHelpers) {
    EXPECT_EQ(CBackupContainer::getBackupNameFromPath(QStringLiteral("/x/Docs.bif")), QStringLiteral("Docs"));
    // The extension is matched in any case and cut off, while the rest of the name keeps its
    // spaces and its case.
    EXPECT_EQ(CBackupContainer::getBackupNameFromPath(QStringLiteral("My Docs.BIFX")), QStringLiteral("My Docs"));
    // A file of another kind gives a null string, so the caller can tell it from a name.
    EXPECT_TRUE(CBackupContainer::getBackupNameFromPath(QStringLiteral("/x/Docs.txt")).isNull());
    EXPECT_TRUE(CBackupContainer::matchFileAsBIF(QStringLiteral("a.Bif")));
    // Only the last extension counts.
    EXPECT_FALSE(CBackupContainer::matchFileAsBIF(QStringLiteral("a.bif.txt")));
}

namespace {

QString backupsFile(const QString& name) {
    return CBackupContainer::getBackupsPath() + QLatin1Char('/') + name;
}

}  // namespace

// Every info file of the backups folder that does not load is listed with
// its reason, by the whole load and by the definitions alike, and its name
// stays taken: no new backup and no rename writes over it.
TEST_F(LoadRecentTest, DamagedInfoFilesAreListedAndKeepTheirNames) {
    writeFile(QStringLiteral("data/a.txt"), "a");
    registry.m_nBackupInfoFormat = 1;
    CObjPointer<CBackup> whole(new CBackup(QStringLiteral("Whole")));
    whole->addItemFromDisk(homePath(QStringLiteral("data")));
    ASSERT_TRUE(whole->save());
    const QByteArray bytes = readFile(backupsFile(QStringLiteral("Whole.bif")));
    // The bytes differ from run to run, so the reason expected for this file must not depend on
    // what they are.
    QByteArray noise(300, '\0');
    for (char& c : noise)
        c = char(QRandomGenerator::global()->bounded(256));
    // The last 9 bytes of a sound file are missing: it begins as it should and can be found out
    // only by reading on to the end.
    writeFile(QStringLiteral("Library/Application Support/Velmora Kastell/Backups/Cut.bif"),
              bytes.left(bytes.size() - 9));
    writeFile(QStringLiteral("Library/Application Support/Velmora Kastell/Backups/Random.bif"), noise);
    writeFile(QStringLiteral("Library/Application Support/Velmora Kastell/Backups/Bad.bifx"), "<plist><dict>");
    writeFile(QStringLiteral("Library/Application Support/Velmora Kastell/Backups/Empty.bif"), "");

    // The whole load comes first and the definitions second. Both must give the same list, and the
    // checks after the loop work on what the second one left.
    for (int fully : {1, 0}) {
        SCOPED_TRACE(fully);
        registry.removeAllBackups();
        if (fully)
            registry.loadRecentBackups();
        else
            registry.loadRecentBackupDefinitions();
        ASSERT_EQ(registry.m_aBackups.size(), 1u);
        EXPECT_EQ(registry.m_aBackups.front()->m_sName, QStringLiteral("Whole"));
        QStringList damaged;
        for (const CDamagedInfoFile& file : registry.damagedInfoFiles())
            damaged.append(file.m_sName + QStringLiteral(": ") + file.m_sReason);
        // Checked before the entries are used by index. The list is expected in the order of the
        // names: Bad, Cut, Empty, Random.
        ASSERT_EQ(damaged.size(), 4) << damaged.join(QLatin1Char('\n')).toStdString();
        // Only the beginning is compared, since the text in the brackets is the detail of what
        // could not be read.
        EXPECT_TRUE(damaged[0].startsWith(QLatin1String("Bad: it is not a readable property list (")))
            << damaged[0].toStdString();
        EXPECT_EQ(damaged.mid(1),
                  (QStringList{QStringLiteral("Cut: it is cut off or damaged"), QStringLiteral("Empty: it is empty"),
                               QStringLiteral("Random: it is not a backup info file")}));
    }
    // Damaged files are looked up like backups, without regard to case.
    const CDamagedInfoFile* cut = registry.findDamagedInfoFile(QStringLiteral("cut"));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->m_sPath, backupsFile(QStringLiteral("Cut.bif")));
    EXPECT_TRUE(cut->message().startsWith(
        QLatin1String("The info file of backup \"Cut\" is damaged: it is cut off or damaged. To recover it, import")))
        << cut->message().toStdString();

    EXPECT_TRUE(registry.isNameTaken(QStringLiteral("RANDOM")));
    CObjPointer<CBackup> added = registry.addNewBackup(QStringLiteral("cut"));
    ASSERT_TRUE(added);
    // No backup is called "cut", yet Cut.bif holds the name, so the new one gets a number and will
    // not be saved over the damaged file.
    EXPECT_EQ(added->m_sName, QStringLiteral("cut1"));
    EXPECT_FALSE(registry.renameBackup(registry.findBackup(QStringLiteral("Whole")), QStringLiteral("empty")));
    // The refused rename must leave the damaged file as it was, which for this one means still
    // there with nothing in it.
    EXPECT_EQ(readFile(backupsFile(QStringLiteral("Empty.bif"))), QByteArray());
}

// A build that ended before both copies were saved: the copy beside the
// archives records the later build, is loaded, and the backups folder's
// copy is brought up to it; the log says so, once.
TEST_F(LoadRecentTest, ALaterCopyBesideTheArchivesWins) {
    // Both forms: the XML copies are compared first, and read only when they differ.
    for (const int format : {1, 0}) {
        SCOPED_TRACE(format);
        registry.m_nBackupInfoFormat = format;
        const QString extension = format == 1 ? QStringLiteral(".bif") : QStringLiteral(".bifx");
        const QString older = QStringLiteral("full20200101000000n.tar");
        const QString newer = QStringLiteral("full20200202000000n.tar");
        // Both archives exist on disk, so a missing archive cannot be what decides between the two
        // copies.
        writeFile(QStringLiteral("Out/Docs/") + older, "old");
        writeFile(QStringLiteral("Out/Docs/") + newer, "new");
        CObjPointer<CBackup> b(new CBackup(QStringLiteral("Docs")));
        b->setDestPath(homePath(QStringLiteral("Out")));
        b->addArchName(older);
        b->setLastBuiltDate(QDateTime::fromSecsSinceEpoch(1577836800));
        // Writes the older state to the backups folder. The same object is then changed and
        // written beside the archives, which leaves two copies of one backup that disagree.
        ASSERT_TRUE(b->save());
        // The later copy lists the newer archive alone, so the list found after loading tells
        // which copy was taken.
        b->removeAllArchNames();
        b->addArchName(newer);
        // This date lies 2764800 seconds, or 32 days, after the first one.
        b->setLastBuiltDate(QDateTime::fromSecsSinceEpoch(1580601600));
        ASSERT_TRUE(b->saveTo(homePath(QStringLiteral("Out/Docs/Docs") + extension)));

        registry.loadRecentBackups();
        ASSERT_EQ(registry.m_aBackups.size(), 1u);
        const CBackup& loaded = *registry.m_aBackups.front();
        EXPECT_EQ(loaded.m_aArchiveNames, std::vector<QString>{newer});
        EXPECT_EQ(loaded.m_pLastBuiltDate, QDateTime::fromSecsSinceEpoch(1580601600));
        EXPECT_EQ(loaded.m_sDestPath, homePath(QStringLiteral("Out")));
        // The copy in the backups folder has been brought up to date by the load, so there is
        // nothing left to save.
        EXPECT_FALSE(loaded.m_bModified);
        QStringList logged;
        for (const auto& line : m_status.m_aLog)
            logged.append(line.text);
        ASSERT_EQ(logged.size(), 1);
        EXPECT_TRUE(logged.first().contains(QLatin1String("records a later build"))) << logged.first().toStdString();
        // Reads the file in the backups folder by itself, to prove that the later build was
        // written there and not only taken into memory.
        CObjPointer<CBackup> saved(new CBackup(QStringLiteral("Docs")));
        ASSERT_TRUE(saved->loadDefinition(backupsFile(QStringLiteral("Docs") + extension)));
        EXPECT_EQ(saved->m_pLastBuiltDate, QDateTime::fromSecsSinceEpoch(1580601600));

        registry.removeAllBackups();
        m_status.m_aLog.clear();
        // Now both copies agree, so a second load must find the newer archive and log nothing.
        registry.loadRecentBackups();
        EXPECT_TRUE(m_status.m_aLog.isEmpty());
        ASSERT_EQ(registry.m_aBackups.size(), 1u);
        EXPECT_EQ(registry.m_aBackups.front()->m_aArchiveNames, std::vector<QString>{newer});

        // Clears the list, the log and both copies, so that the pass for the other format starts
        // from nothing.
        registry.removeAllBackups();
        m_status.m_aLog.clear();
        QDir(homePath(QStringLiteral("Out"))).removeRecursively();
        QFile::remove(backupsFile(QStringLiteral("Docs") + extension));
    }
}

// The way back from a damaged info file: importing the copy beside the
// archives gives the backup back under its own name, and the damaged file
// stays beside as ".damaged". An imported name loses its control characters.
TEST_F(LoadRecentTest, ImportingTheCopyBesideTheArchivesRecoversTheBackup) {
    registry.m_nBackupInfoFormat = 1;
    CObjPointer<CBackup> b(new CBackup(QStringLiteral("Docs")));
    b->setDestPath(homePath(QStringLiteral("Out")));
    // The folder has to exist before the copy is saved into it; no build has created it here.
    QDir().mkpath(homePath(QStringLiteral("Out/Docs")));
    const QString beside = homePath(QStringLiteral("Out/Docs/Docs.bif"));
    ASSERT_TRUE(b->saveTo(beside));
    // The same backup now has a sound copy beside its archives and a damaged file in the backups
    // folder.
    writeFile(QStringLiteral("Library/Application Support/Velmora Kastell/Backups/Docs.bif"), "junk");
    registry.loadRecentBackups();
    ASSERT_TRUE(registry.findDamagedInfoFile(QStringLiteral("Docs")));

    CObjPointer<CBackup> imported = registry.importBackup(beside);
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->m_sName, QStringLiteral("Docs"));
    EXPECT_TRUE(registry.damagedInfoFiles().empty());
    // The damaged file is renamed and not deleted, and its content stays as it was. That frees the
    // name, which is why the import gets "Docs" and not "Docs1".
    EXPECT_EQ(readFile(backupsFile(QStringLiteral("Docs.bif.damaged"))), QByteArray("junk"));
    // Saves the recovered backup to the backups folder, so that the load below reads a sound file
    // where the damaged one was.
    ASSERT_TRUE(imported->save());
    registry.removeAllBackups();
    registry.loadRecentBackups();
    EXPECT_TRUE(registry.findBackup(QStringLiteral("Docs")));
    EXPECT_TRUE(registry.damagedInfoFiles().empty());

    const QString odd = homePath(QStringLiteral("odd/line\nbreak.bif"));
    QDir().mkpath(homePath(QStringLiteral("odd")));
    // The content is that of "Docs", so the name expected below can only come from the file name,
    // with its line break turned into a space.
    ASSERT_TRUE(QFile::copy(beside, odd));
    CObjPointer<CBackup> cleaned = registry.importBackup(odd);
    ASSERT_TRUE(cleaned);
    EXPECT_EQ(cleaned->m_sName, QStringLiteral("line break"));
}

TEST_F(LoadRecentTest, ABackupsFolderThatIsNoFolderIsAnError) {
    // Puts a plain file at the very path where the folder belongs, so the folder can be neither
    // listed nor created.
    writeFile(QStringLiteral("Library/Application Support/Velmora Kastell/Backups"), "a file");
    registry.loadRecentBackups();
    EXPECT_TRUE(registry.m_aBackups.empty());
    // The fault is told apart from an empty folder: the list is empty in both cases, but here the
    // problem text says why and names the path.
    EXPECT_EQ(registry.backupsFolderProblem(),
              QStringLiteral("The backups folder \"%1\" is not a folder.").arg(CBackupContainer::getBackupsPath()));
}
