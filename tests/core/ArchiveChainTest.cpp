// Where a backup's archives are and what its chain holds, with the real GNU
// tar: a location that moved or a folder that vanished, archives a restore
// had to skip, the full archive kept while a newer one has warnings, and the
// hidden folders and caches of a new backup.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "FlowTestSupport.h"
#include "QtPrinters.h"
#include "core/CBackupItem.h"
#include "platform/CPath.h"

namespace {

const QString kAllIncremental = QStringLiteral("All incremental archives");

class ArchiveChainTest : public FlowTest {
protected:
    QDateTime when(int minutes) const { return QDateTime(QDate(2024, 3, 1), QTime(9, 0, 0)).addSecs(60 * minutes); }

    QString makeFile(const QString& relative, const QByteArray& bytes, int minutes) {
        const QString path = writeFile(relative, bytes);
        setModified(path, when(minutes));
        return path;
    }
    // The log lines (session log and drawer) joined.
    QString logText() const {
        QString text;
        for (const auto& line : m_status.m_aLog)
            text += line.text;
        return text;
    }
    QStringList archiveNames(const CBackup& backup) const {
        return QStringList(backup.m_aArchiveNames.begin(), backup.m_aArchiveNames.end());
    }
    QStringList filesIn(const QString& folder) const {
        QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        names.removeIf([](const QString& name) {
            return name.endsWith(QLatin1String(".bif")) || name.endsWith(QLatin1String(".bifx")) ||
                   name == QLatin1String(CBackup::kChecksumFileName);
        });
        names.sort();
        return names;
    }
    QSet<QString> allMembers(const CBackup& backup) const {
        QSet<QString> all;
        for (const QString& name : backup.m_aArchiveNames)
            all += members(CPath::join(CPath::join(backup.m_sDestPath, backup.m_sName), name));
        return all;
    }
    // A tree of two files in a folder, the incremental backup "Inc" of it
    // built twice into dest: a chain of two archives.
    CObjPointer<CBackup> twoBuildChain(const QString& dest) {
        makeFile(QStringLiteral("data/a.txt"), "a", 1);
        makeFile(QStringLiteral("data/sub/b.txt"), "b", 2);
        CObjPointer<CBackup> backup = makeBackup(QStringLiteral("Inc"), dest);
        backup->m_nMethod = methodIncremental;
        backup->addItemFromDisk(homePath(QStringLiteral("data")));
        buildSelected();
        buildSelected();
        EXPECT_EQ(backup->m_aArchiveNames.size(), 2u);
        return backup;
    }
    const QSet<QString> kWholeData{"data", "data/a.txt", "data/sub", "data/sub/b.txt"};
};

// --- A chain whose folder moved or vanished -----------------------------------------

TEST_F(ArchiveChainTest, AMovedLocationStartsANewChainAndTheOldOneStaysRestorable) {
    const QString oldDest = homePath(QStringLiteral("old"));
    CObjPointer<CBackup> backup = twoBuildChain(oldDest);
    const QString oldFolder = CPath::join(oldDest, QStringLiteral("Inc"));
    const QStringList oldChain = archiveNames(*backup);
    EXPECT_EQ(members(CPath::join(oldFolder, oldChain.last())), (QSet<QString>{"data", "data/sub"}));

    // The location is changed to a new empty folder: no question, a whole
    // archive there, the reason in the log; the old chain leaves the list
    // and stays in its folder.
    QDir().mkpath(homePath(QStringLiteral("new")));
    backup->setDestPath(homePath(QStringLiteral("new")));
    buildSelected();
    EXPECT_TRUE(m_pAlerts->alerts().isEmpty());
    ASSERT_EQ(backup->m_aArchiveNames.size(), 1u);
    EXPECT_EQ(m_status.m_aOutcomes.last(), (CTaskOutcome{CTaskOutcome::opBuild, CTaskOutcome::succeeded}));
    EXPECT_EQ(members(newestArchive(*backup)), kWholeData);
    EXPECT_TRUE(logText().contains(QStringLiteral("are not in its folder")));
    EXPECT_TRUE(logText().contains(oldFolder));
    EXPECT_EQ(filesIn(oldFolder), oldChain);

    // The next build goes on with the new chain.
    makeFile(QStringLiteral("data/c.txt"), "c", 3);
    buildSelected();
    ASSERT_EQ(backup->m_aArchiveNames.size(), 2u);
    EXPECT_EQ(members(newestArchive(*backup)), (QSet<QString>{"data", "data/c.txt", "data/sub"}));
    EXPECT_EQ(filesIn(oldFolder), oldChain);

    // The old chain is restorable from where it is, through the info file
    // beside its archives.
    CObjPointer<CBackup> old = addToRegistry(new CBackup(QStringLiteral("Old chain")));
    ASSERT_TRUE(old->load(CPath::join(oldFolder, QStringLiteral("Inc.bif")), true));
    EXPECT_EQ(archiveNames(*old), oldChain);
    backup->m_bSelected = false;
    old->m_bSelected = true;
    old->setSelectedArchive(kAllIncremental);
    restoreSelected(homePath(QStringLiteral("out")));
    EXPECT_EQ(readFile(homePath(QStringLiteral("out/data/a.txt"))), QByteArray("a"));
    EXPECT_EQ(readFile(homePath(QStringLiteral("out/data/sub/b.txt"))), QByteArray("b"));
    EXPECT_FALSE(QFileInfo::exists(homePath(QStringLiteral("out/data/c.txt"))));
}

TEST_F(ArchiveChainTest, ADeletedFolderIsAskedAboutAndRebuiltWhole) {
    const QString dest = homePath(QStringLiteral("dest"));
    CObjPointer<CBackup> backup = twoBuildChain(dest);
    const QString folder = CPath::join(dest, QStringLiteral("Inc"));
    const QString question =
        QStringLiteral(
            "The folder \"%1\" of backup \"Inc\" is missing. Its archives may be on a disk that is not connected.")
            .arg(folder);
    ASSERT_TRUE(QDir(folder).removeRecursively());

    // "Cancel": nothing is made, the folder stays missing.
    m_pAlerts->planAlertAnswer(1);
    buildSelected();
    ASSERT_EQ(m_pAlerts->alerts().size(), 1);
    EXPECT_EQ(m_pAlerts->alerts().first().title, question);
    EXPECT_EQ(m_pAlerts->alerts().first().buttons,
              (QStringList{QStringLiteral("Build a new whole archive there"), QStringLiteral("Cancel")}));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(m_status.m_aOutcomes.last(), (CTaskOutcome{CTaskOutcome::opBuild, CTaskOutcome::notStarted}));
    EXPECT_EQ(lastStatus(), question);
    EXPECT_EQ(backup->m_aArchiveNames.size(), 2u);

    // "Build a new whole archive there": a whole archive, a chain of one.
    m_pAlerts->planAlertAnswer(0);
    buildSelected();
    EXPECT_EQ(m_pAlerts->alerts().size(), 2);
    ASSERT_EQ(backup->m_aArchiveNames.size(), 1u);
    EXPECT_EQ(members(newestArchive(*backup)), kWholeData);
    EXPECT_EQ(allMembers(*backup), kWholeData);

    // A scheduled build never asks: it waits.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    CBackup::m_pArchiveClock = nullptr;
    backup->m_bScheduled = true;
    backup->m_nIntervalType = intervalDaily;
    const QDateTime now = QDateTime::currentDateTime();
    backup->m_pLastBuiltDate = now.addDays(-2);
    for (int tick = 0; tick < 3; ++tick)
        EXPECT_EQ(registry.buildScheduledBackups(&m_status, now.addSecs(10 * tick)), 0);
    EXPECT_EQ(m_pAlerts->alerts().size(), 2);
    EXPECT_EQ(m_status.statusTexts().filter(QStringLiteral("waits for its folder")).size(), 1);
    EXPECT_FALSE(QFileInfo::exists(folder));
}

// The location was changed while the disk of the old folder is not
// connected: nothing is known of the archives there, so the build waits for
// that volume as for the location's own.
TEST_F(ArchiveChainTest, ANewLocationWaitsWhileTheOldArchivesAreOnAVolumeThatIsNotMounted) {
    CObjPointer<CBackup> backup = twoBuildChain(homePath(QStringLiteral("old")));
    backup->m_sArchivesFolder = QStringLiteral("/mnt/vk-no-such-volume/Backups/Inc");
    backup->setDestPath(homePath(QStringLiteral("new")));

    m_pAlerts->planAlertAnswer(1);  // "Cancel"
    buildSelected();
    ASSERT_EQ(m_pAlerts->alerts().size(), 1);
    EXPECT_EQ(m_pAlerts->alerts().first().title, QStringLiteral("Volume \"vk-no-such-volume\" has not mounted."));
    EXPECT_EQ(m_status.m_aOutcomes.last(), (CTaskOutcome{CTaskOutcome::opBuild, CTaskOutcome::notStarted}));
    EXPECT_EQ(backup->m_aArchiveNames.size(), 2u);
    EXPECT_FALSE(QFileInfo::exists(homePath(QStringLiteral("new/Inc"))));

    QString why;
    EXPECT_TRUE(backup->isWaitingForArchiveFolder(&why));
    EXPECT_EQ(why, QStringLiteral("Backup \"Inc\" waits for the volume \"vk-no-such-volume\" of its archives to be "
                                  "mounted."));
}

// A scheduled build of a backup whose disk is not connected (its folder is
// gone) waits, says so once, and builds when the folder is back.
TEST_F(ArchiveChainTest, AScheduledBuildWaitsForAMissingFolderAndBuildsWhenItIsBack) {
    const QString dest = homePath(QStringLiteral("disk"));
    CObjPointer<CBackup> backup = twoBuildChain(dest);
    const QString folder = CPath::join(dest, QStringLiteral("Inc"));
    const QString away = homePath(QStringLiteral("unplugged"));
    ASSERT_TRUE(QDir().rename(folder, away));
    backup->m_bScheduled = true;
    backup->m_nIntervalType = intervalDaily;
    const QDateTime now = QDateTime::currentDateTime();
    backup->m_pLastBuiltDate = now.addDays(-2);

    for (int tick = 0; tick < 4; ++tick)
        EXPECT_EQ(registry.buildScheduledBackups(&m_status, now.addSecs(10 * tick)), 0);
    EXPECT_FALSE(registry.isHaveToBuildScheduledBackups(now));
    EXPECT_TRUE(m_pAlerts->alerts().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder));
    const QStringList waits = m_status.statusTexts().filter(QStringLiteral("waits"));
    EXPECT_EQ(waits, QStringList{QStringLiteral("Backup \"Inc\" waits for its folder \"%1\": it is missing, and its "
                                                "archives may be on a disk that is not connected.")
                                     .arg(folder)});

    // The folder is back: the chain goes on (an archive of what changed).
    ASSERT_TRUE(QDir().rename(away, folder));
    makeFile(QStringLiteral("data/c.txt"), "c", 3);
    EXPECT_EQ(registry.buildScheduledBackups(&m_status, now.addSecs(60)), 1);
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(backup->m_aArchiveNames.size(), 3u);
    EXPECT_EQ(members(newestArchive(*backup)), (QSet<QString>{"data", "data/c.txt", "data/sub"}));
    EXPECT_FALSE(backup->m_bWaitingForVolume);
}

// --- Skipped archives of a restore --------------------------------------------------

TEST_F(ArchiveChainTest, ARestoreThatSkippedArchivesSaysSoAndOneThatRestoredNothingFails) {
    makeFile(QStringLiteral("data/a.txt"), "a", 1);
    CObjPointer<CBackup> backup = makeBackup(QStringLiteral("Inc"), homePath(QStringLiteral("dest")));
    backup->m_nMethod = methodIncremental;
    backup->addItemFromDisk(homePath(QStringLiteral("data")));
    buildSelected();
    makeFile(QStringLiteral("data/b.txt"), "b", 2);
    buildSelected();
    makeFile(QStringLiteral("data/c.txt"), "c", 3);
    buildSelected();
    ASSERT_EQ(backup->m_aArchiveNames.size(), 3u);
    const QStringList names = archiveNames(*backup);
    backup->setSelectedArchive(kAllIncremental);

    struct Case {
        const char* label;
        QList<int> missing;  // indexes of the archives taken away (each skipped)
        CTaskOutcome::Kind last;
        QString lastText;
        QStringList restored;
    };
    const QList<Case> cases = {
        {"none skipped", {}, CTaskOutcome::succeeded, QString(), {"a.txt", "b.txt", "c.txt"}},
        {"the middle one skipped",
         {1},
         CTaskOutcome::warnings,
         QStringLiteral("Restoration of backup \"Inc\" has completed with warnings or errors: the missing archives %1 "
                        "were skipped.")
             .arg(names.at(1)),
         {"a.txt", "c.txt"}},
        {"every one skipped",
         {0, 1, 2},
         CTaskOutcome::failed,
         QStringLiteral("Nothing was restored: the archives of backup \"Inc\" were missing and skipped: %1.")
             .arg(names.join(QStringLiteral(", "))),
         {}},
    };
    const QString hidden = homePath(QStringLiteral("hidden"));
    QDir().mkpath(hidden);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        for (int index : c.missing)
            ASSERT_TRUE(QFile::rename(archivePath(*backup, size_t(index)), CPath::join(hidden, names.at(index))));
        m_pAlerts->clear();
        for (qsizetype i = 0; i < c.missing.size(); ++i)
            m_pAlerts->planAlertAnswer(2);  // "Skip"
        m_status.m_aOutcomes.clear();
        m_status.m_aStatus.clear();
        const QString into = homePath(QStringLiteral("out-%1").arg(c.missing.size()));
        restoreSelected(into);
        EXPECT_EQ(m_pAlerts->alerts().size(), c.missing.size());
        ASSERT_FALSE(m_status.m_aOutcomes.isEmpty());
        EXPECT_EQ(m_status.m_aOutcomes.last(), (CTaskOutcome{CTaskOutcome::opRestore, c.last}));
        if (!c.lastText.isNull()) {
            EXPECT_EQ(lastStatus(), c.lastText);
        }
        QStringList restored = QDir(CPath::join(into, QStringLiteral("data"))).entryList(QDir::Files);
        restored.sort();
        EXPECT_EQ(restored, c.restored);
        EXPECT_EQ(CBackup::m_nTarRunning, 0);
        for (int index : c.missing)
            ASSERT_TRUE(QFile::rename(CPath::join(hidden, names.at(index)), archivePath(*backup, size_t(index))));
    }
}

// --- Retention after a build with warnings ------------------------------------------

TEST_F(ArchiveChainTest, TheLastCompleteFullArchiveStaysWhileNewerOnesHaveWarnings) {
    for (int format : {1, 0}) {
        SCOPED_TRACE(format == 1 ? "binary info file" : "XML info file");
        registry.removeAllBackups();
        registry.m_nBackupInfoFormat = format;
        m_status.m_aLog.clear();
        const QString name = QStringLiteral("W%1").arg(format);
        makeFile(QStringLiteral("data/a.txt"), "a", 1);
        // A top-level file that goes after the scan: tar warns (a file that
        // vanishes inside a folder tar walks is simply not seen).
        const QString b = makeFile(QStringLiteral("solo/b.txt"), "b", 2);
        const QString nothing = homePath(QStringLiteral("no such file"));
        auto* raw = new CVanishingBackup(name, nothing);
        raw->setDestPath(homePath(QStringLiteral("dest")));
        raw->m_bSelected = true;
        CObjPointer<CBackup> backup = addToRegistry(raw);
        backup->addItemFromDisk(homePath(QStringLiteral("data")));
        backup->addItemFromDisk(b);
        const QString folder = backup->getAbsolutePathName(false, false);
        const QString infoFile = backup->makeBifFileName(folder);

        buildSelected();  // complete
        ASSERT_EQ(backup->m_aArchiveNames.size(), 1u);
        const QString complete = backup->m_aArchiveNames.front();

        // b.txt goes between the scan and tar: the new archive lacks it.
        raw->m_sVictim = b;
        buildSelected();
        EXPECT_EQ(m_status.m_aOutcomes.last(), (CTaskOutcome{CTaskOutcome::opBuild, CTaskOutcome::warnings}));
        ASSERT_EQ(backup->m_aArchiveNames.size(), 2u);
        const QString warned1 = backup->m_aArchiveNames.back();
        EXPECT_EQ(filesIn(folder), (QStringList{complete, warned1}));
        EXPECT_TRUE(logText().contains(
            QStringLiteral("Archive \"%1\" is kept: the newer full archive \"%2\" completed with warnings or errors")
                .arg(complete, warned1)));
        EXPECT_TRUE(members(CPath::join(folder, complete)).contains(QStringLiteral("b.txt")));

        // Loading the info file keeps both (retention runs at a load too).
        {
            CObjPointer<CBackup> loaded(new CBackup(name));
            ASSERT_TRUE(loaded->load(infoFile, false));
            EXPECT_EQ(archiveNames(*loaded), (QStringList{complete, warned1}));
            EXPECT_TRUE(loaded->isArchiveWithWarnings(warned1));
            EXPECT_EQ(filesIn(folder), (QStringList{complete, warned1}));
        }

        // Warnings again: still the complete one kept, only one beside the newest.
        writeFile(QStringLiteral("solo/b.txt"), "b again");
        buildSelected();
        ASSERT_EQ(backup->m_aArchiveNames.size(), 2u);
        const QString warned2 = backup->m_aArchiveNames.back();
        EXPECT_EQ(archiveNames(*backup), (QStringList{complete, warned2}));
        EXPECT_EQ(filesIn(folder), (QStringList{complete, warned2}));
        EXPECT_TRUE(
            logText().contains(QStringLiteral("Archive \"%1\" was deleted: the newer full archive \"%2\" replaces it.")
                                   .arg(warned1, warned2)));

        // A clean build: the older ones go, each deletion logged.
        writeFile(QStringLiteral("solo/b.txt"), "b once more");
        raw->m_sVictim = nothing;
        buildSelected();
        EXPECT_EQ(m_status.m_aOutcomes.last(), (CTaskOutcome{CTaskOutcome::opBuild, CTaskOutcome::succeeded}));
        ASSERT_EQ(backup->m_aArchiveNames.size(), 1u);
        const QString clean = backup->m_aArchiveNames.front();
        EXPECT_EQ(filesIn(folder), QStringList{clean});
        for (const QString& gone : {complete, warned2})
            EXPECT_TRUE(logText().contains(
                QStringLiteral("Archive \"%1\" was deleted: the newer full archive \"%2\" replaces it.")
                    .arg(gone, clean)));
        EXPECT_FALSE(backup->isArchiveWithWarnings(warned2));
        removeTree(homePath(QStringLiteral("dest")));
    }
}

// --- Hidden folders and caches of a new backup --------------------------------------

TEST_F(ArchiveChainTest, ANewBackupOfAHomeKeepsDotFoldersAndLeavesOutTheCaches) {
    makeFile(QStringLiteral("me/.config/app/settings.ini"), "settings", 1);
    makeFile(QStringLiteral("me/.ssh/id_ed25519"), "key", 2);
    makeFile(QStringLiteral("me/.local/share/app/data.db"), "data", 3);
    makeFile(QStringLiteral("me/.local/share/Trash/files/old.txt"), "thrown away", 4);
    makeFile(QStringLiteral("me/.cache/big.bin"), "cache", 5);
    makeFile(QStringLiteral("me/.thumbnails/large/t.png"), "thumb", 6);
    makeFile(QStringLiteral("me/Documents/.hidden.txt"), "hidden", 7);
    makeFile(QStringLiteral("me/Documents/letter.txt"), "letter", 8);

    CObjPointer<CBackup> backup = makeBackup(QStringLiteral("Home"), homePath(QStringLiteral("dest")));
    EXPECT_EQ(backup->m_nFilters & CBackup::filterInvisible, 0u);
    backup->addItemFromDisk(homePath(QStringLiteral("me")));
    // The caches are items switched off, as the browser shows them.
    for (const char* cache : {".cache", ".local/share/Trash", ".thumbnails"}) {
        CBackupItem* item = findItem(*backup, QStringLiteral("me/") + QLatin1String(cache));
        ASSERT_NE(item, nullptr) << cache;
        EXPECT_FALSE(item->isIncluded()) << cache;
    }
    buildSelected();
    restoreSelected(homePath(QStringLiteral("out")));
    QStringList restored;
    QDirIterator it(homePath(QStringLiteral("out")), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        restored.append(QDir(homePath(QStringLiteral("out"))).relativeFilePath(it.next()));
    restored.sort();
    EXPECT_EQ(restored, (QStringList{"me/.config/app/settings.ini", "me/.local/share/app/data.db", "me/.ssh/id_ed25519",
                                     "me/Documents/.hidden.txt", "me/Documents/letter.txt"}));

    // A backup saved with the old default keeps it.
    QVariantMap dict;
    backup->saveToDict(dict);
    QVariantMap filters = dict.value(QStringLiteral("Filters")).toMap();
    filters.insert(QStringLiteral("ExcludeInvisible"), true);
    dict.insert(QStringLiteral("Filters"), filters);
    CObjPointer<CBackup> old(new CBackup(QStringLiteral("Old")));
    old->loadFromDict(dict);
    EXPECT_NE(old->m_nFilters & CBackup::filterInvisible, 0u);
}

// --- The archive pop-up's texts -----------------------------------------------------

TEST_F(ArchiveChainTest, ArchivesAreNamedByKindAndDate) {
    EXPECT_EQ(CBackup::archiveDisplayText(QStringLiteral("incr20261216182500n.tgz")),
              QStringLiteral("Incremental, 16 Dec 2026 18:25"));
    EXPECT_EQ(CBackup::archiveDisplayText(QStringLiteral("full20050301123456n.tar")),
              QStringLiteral("Full, 1 Mar 2005 12:34"));
    EXPECT_EQ(CBackup::archiveDisplayText(QStringLiteral("vers20050301090507n.tar")),
              QStringLiteral("Version, 1 Mar 2005 09:05"));
    EXPECT_EQ(CBackup::archiveDisplayText(kAllIncremental), kAllIncremental);
}

}  // namespace
