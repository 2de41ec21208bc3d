// kastell and the place of a backup's archives: a folder that is missing
// while archives are recorded in it, and restores of a chain that had to
// skip missing archives.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "KastellTestBase.h"
#include "MountNamespace.h"
#include "core/CBackup.h"

namespace {

// Takes archives away from under kastell, by deleting their folder, renaming them or unmounting
// their disk, and checks what later builds and restores do about it. The program's own records
// stay in place each time, so they name archives that cannot be reached. Exit status 2 stands for
// a refusal or a restore that brought nothing back, 1 for a restore with gaps and 0 for success.
// The unmounted disk is played in a mount namespace, where kastell runs through the same wrapper
// before, during and after the absence.
class KastellChainTest : public KastellTestBase {};

TEST_F(KastellChainTest, AMissingFolderIsRebuiltOnlyWithYes) {
    const QString name = newBackup({QStringLiteral("--method"), QStringLiteral("incremental")});
    ASSERT_EQ(kastell({QStringLiteral("build"), name}).rc, 0);
    const QString folder = archiveFolder(name);
    // Just the archives and what lies beside them go; the record in the backups folder still lists
    // the first build.
    ASSERT_TRUE(QDir(folder).removeRecursively());

    const Run refused = kastell({QStringLiteral("build"), name});
    EXPECT_EQ(refused.rc, 2);
    EXPECT_TRUE(refused.err.contains(
        QStringLiteral("The folder \"%1\" of backup \"%2\" is missing. Its archives may be on a disk that is not "
                       "connected.")
            .arg(folder, name)))
        << refused.err.toStdString();
    // The refusal must come before the folder is created, or the next build would take an empty
    // folder for the real place.
    EXPECT_FALSE(QFileInfo::exists(folder));

    const Run rebuilt = kastell({QStringLiteral("build"), name, QStringLiteral("--yes")});
    ASSERT_EQ(rebuilt.rc, 0) << rebuilt.err.toStdString();
    ASSERT_EQ(archiveFiles(name).size(), 1);
    // A whole archive: every file of the tree is in it.
    const QString target = homePath(QStringLiteral("Restored"));
    QDir().mkpath(target);
    // Nothing in the tree changed since the first build, so an archive of changes alone would lack
    // both files. Finding them proves that the rebuild started over with everything.
    const Run restored = kastell({QStringLiteral("restore"), name, QStringLiteral("--to"), target});
    ASSERT_EQ(restored.rc, 0) << restored.err.toStdString();
    EXPECT_EQ(readFile(target + QStringLiteral("/Tree/a.txt")), QByteArray("alpha\n"));
    EXPECT_EQ(readFile(target + QStringLiteral("/Tree/sub/b.txt")), QByteArray("beta\n"));
}

TEST_F(KastellChainTest, SkippedArchivesGiveExitStatusOneAndNothingRestoredTwo) {
    const QString name = newBackup({QStringLiteral("--method"), QStringLiteral("incremental")});
    ASSERT_EQ(kastell({QStringLiteral("build"), name}).rc, 0);
    nextSecond();
    // This file is new after the first build, so it comes back even when the first archive is
    // gone.
    writeFile(QStringLiteral("Data/Tree/c.txt"), "gamma\n");
    ASSERT_EQ(kastell({QStringLiteral("build"), name}).rc, 0);
    const QStringList archives = archiveFiles(name);
    ASSERT_EQ(archives.size(), 2);
    const QString folder = archiveFolder(name);

    // The expected status also names the target folder, Restored1 or Restored2, so it must differ
    // between cases.
    struct Case {
        QStringList missing;
        int rc;
        QString says;
    };
    const QList<Case> cases = {
        {{archives.first()}, 1, QStringLiteral("the missing archives %1 were skipped").arg(archives.first())},
        {archives, 2,
         QStringLiteral("Nothing was restored: the archives of backup \"%1\" were missing and skipped").arg(name)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rc);
        // The archives are moved to the home folder, not deleted, and put back at the end of each
        // round, so every case starts from the complete chain.
        for (const QString& archive : c.missing)
            ASSERT_TRUE(QFile::rename(folder + QLatin1Char('/') + archive, homePath(archive)));
        const QString target = homePath(QStringLiteral("Restored%1").arg(c.rc));
        QDir().mkpath(target);
        const Run run = kastell({QStringLiteral("restore"), name, QStringLiteral("--all-incremental"),
                                 QStringLiteral("--to"), target, QStringLiteral("--yes")});
        EXPECT_EQ(run.rc, c.rc) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.says)) << run.err.toStdString();
        for (const QString& archive : c.missing)
            ASSERT_TRUE(QFile::rename(homePath(archive), folder + QLatin1Char('/') + archive));
    }
    // With one skipped, what the other archive holds is there.
    EXPECT_EQ(readFile(homePath(QStringLiteral("Restored1/Tree/c.txt"))), QByteArray("gamma\n"));
}

// A disk that is not connected leaves its mount point as an empty folder:
// a build the user starts is refused and writes nothing there, a scheduled
// one waits without asking, and the backup is built once the disk is back.
TEST_F(KastellChainTest, AnUnpluggedDiskIsNeitherFilledNorAskedForAndIsBuiltWhenBack) {
    CMountNamespace space;
    if (!space.whyNot().isEmpty())
        GTEST_SKIP() << space.whyNot().toStdString();
    // The content of the disk lives here and appears at /mnt/Disk through a bind mount. The test
    // can thus look at the archives whether the disk is plugged in or not.
    const QString store = homePath(QStringLiteral("disk"));
    QDir().mkpath(store);
    // Used for the first mount and for the return of the disk; mkdir -p accepts the mount point
    // that the umount left behind.
    auto plug = [&] {
        return space.run({QStringLiteral("mkdir"), QStringLiteral("-p"), QStringLiteral("/mnt/Disk")}) &&
               space.run({QStringLiteral("mount"), QStringLiteral("--bind"), store, QStringLiteral("/mnt/Disk")});
    };
    auto inside = [&](const QStringList& args) {
        return runVia(CMountNamespace::enter(), space.wrap(QStringLiteral(KASTELL), args));
    };
    ASSERT_TRUE(plug()) << space.lastError().toStdString();
    writeFile(QStringLiteral("src/file.txt"), "first");
    {
        CObjPointer<CBackup> b(new CBackup(QStringLiteral("Disk")));
        b->setDestPath(QStringLiteral("/mnt/Disk/Backups"));  // a folder the user chose
        b->m_nMethod = methodIncremental;
        b->addItemFromDisk(homePath(QStringLiteral("src")));
        ASSERT_TRUE(b->save());
        b->removeAllItems();
    }
    const Run first = inside({QStringLiteral("build"), QStringLiteral("Disk")});
    ASSERT_EQ(first.rc, 0) << first.err.toStdString();
    // The same folder that kastell knows as /mnt/Disk/Backups/Disk.
    const QString folder = store + QStringLiteral("/Backups/Disk");
    ASSERT_EQ(QDir(folder).entryList({QStringLiteral("incr*")}, QDir::Files).size(), 1);
    {
        // Due by its schedule.
        CObjPointer<CBackup> b(new CBackup(QStringLiteral("Disk")));
        ASSERT_TRUE(b->load(backupsFolder() + QStringLiteral("/Disk.bif"), false));
        b->m_bScheduled = true;
        b->m_nIntervalType = intervalDaily;
        // Two days back, 172,800 seconds, is more than the daily interval, so the backup is due at
        // once.
        b->setLastBuiltDate(QDateTime::currentDateTime().addSecs(-2 * 86400));
        ASSERT_TRUE(b->save());
        // The copy beside the archives says the same: a later build there
        // would win at the next load.
        ASSERT_TRUE(b->saveTo(store + QStringLiteral("/Backups/Disk/Disk.bif")));
        b->removeAllItems();
    }

    // From here on /mnt/Disk is a plain empty folder, which a program could fill by mistake.
    ASSERT_TRUE(space.run({QStringLiteral("umount"), QStringLiteral("/mnt/Disk")})) << space.lastError().toStdString();
    const Run refused = inside({QStringLiteral("build"), QStringLiteral("Disk")});
    EXPECT_EQ(refused.rc, 2);
    EXPECT_TRUE(refused.err.contains(QLatin1String("The volume \"Disk\" is not mounted.")))
        << refused.err.toStdString();
    // Looks at the folder inside the namespace from outside it; a single file there would mean
    // that the build wrote to the wrong disk.
    EXPECT_TRUE(QDir(space.outside(QStringLiteral("/mnt/Disk"))).isEmpty());

    const Run waiting = inside({QStringLiteral("schedule"), QStringLiteral("--once")});
    // Waiting is no failure: the status is 0, and stdout gives 0 as the number of backups built,
    // against 1 once the disk is back.
    EXPECT_EQ(waiting.rc, 0) << waiting.err.toStdString();
    EXPECT_EQ(waiting.out.trimmed(), QStringLiteral("0"));
    // Said exactly once, so the scheduler does not repeat itself within one pass.
    EXPECT_EQ(waiting.err.count(QLatin1String("Backup \"Disk\" waits for its volume \"Disk\" to be mounted.")), 1)
        << waiting.err.toStdString();
    EXPECT_FALSE(waiting.err.contains(QLatin1String("answered"))) << waiting.err.toStdString();
    EXPECT_TRUE(QDir(space.outside(QStringLiteral("/mnt/Disk"))).isEmpty());

    ASSERT_TRUE(plug()) << space.lastError().toStdString();
    // Gives the next incremental build a change to store.
    writeFile(QStringLiteral("src/second.txt"), "second");
    const Run built = inside({QStringLiteral("schedule"), QStringLiteral("--once")});
    EXPECT_EQ(built.rc, 0) << built.err.toStdString();
    EXPECT_EQ(built.out.trimmed(), QStringLiteral("1"));
    // The archive from before the absence is still there beside the new one, so the chain went on.
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral("incr*")}, QDir::Files).size(), 2);
}

}  // namespace
