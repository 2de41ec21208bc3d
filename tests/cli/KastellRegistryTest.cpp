/*
 * Runs the command-line program through the fixture's kastell() and checks how backups are
 * registered, renamed, imported and configured. Each call gives a Run with the exit status,
 * standard output and standard error, and the tests then look at the files on disk as well. Where
 * a test needs a state the command line would refuse, or must see what the application itself
 * reads, it uses the global CBackupContainer in its own process and saves before the next command
 * runs. Refusals are proved by comparing snapshot() from before and after the command, so a
 * snapshot has to be taken after all of the test's own changes.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "KastellTestBase.h"

namespace {

using KastellRegistryTest = KastellTestBase;

// Takes a backup through build, close and import once for each form of info file. Close removes
// the registered info file but leaves the one beside the archives, and import has to bring back
// the name, the location and the archive from that file alone.
TEST_F(KastellRegistryTest, ImportOpensInfoFilesOfBothForms) {
    struct Case {
        const char* format;  // BackupInfoFormat
        // The suffix the info file must have under that format: 1 gives .bif and 0 gives .bifx.
        // The paths checked below are made from it.
        const char* extension;
    };
    for (const Case& c : {Case{"1", "bif"}, Case{"0", "bifx"}}) {
        SCOPED_TRACE(c.extension);
        nextSecond();  // the second round's archive gets a name of its own
        // The format has to be set before newBackup(), since the info file is written as soon as
        // the backup exists.
        ASSERT_EQ(kastell({QStringLiteral("prefs"), QStringLiteral("BackupInfoFormat"), QLatin1String(c.format)}).rc,
                  0);
        const QString name = newBackup();
        const QString ext = QLatin1String(c.extension);
        ASSERT_TRUE(QFileInfo::exists(backupsFolder() + QLatin1Char('/') + name + QLatin1Char('.') + ext));
        const Run built = kastell({QStringLiteral("build"), name});
        ASSERT_EQ(built.rc, 0) << built.err.toStdString();
        // The info file next to the archives is the one to import.
        const QString beside = archiveFolder(name) + QLatin1Char('/') + name + QLatin1Char('.') + ext;
        ASSERT_TRUE(QFileInfo::exists(beside));

        ASSERT_EQ(kastell({QStringLiteral("close"), name}).rc, 0);
        // Close takes the info file out of the backups folder, and the name is unknown afterwards:
        // show ends with 2, as it does for a name that never existed.
        EXPECT_FALSE(QFileInfo::exists(backupsFolder() + QLatin1Char('/') + name + QLatin1Char('.') + ext));
        EXPECT_EQ(kastell({QStringLiteral("show"), name}).rc, 2);

        const Run imported = kastell({QStringLiteral("import"), beside});
        ASSERT_EQ(imported.rc, 0) << imported.err.toStdString();
        // Import prints the name it registered and nothing else. The original was closed first, so
        // the name is free and comes back without an added digit.
        EXPECT_EQ(imported.out, name + QLatin1Char('\n'));
        EXPECT_TRUE(QFileInfo::exists(backupsFolder() + QLatin1Char('/') + name + QLatin1Char('.') + ext));
        const QStringList shown = kastell({QStringLiteral("show"), name}).lines();
        // The location is the folder holding the backup's folder.
        EXPECT_TRUE(shown.contains(QStringLiteral("location: ") + homePath(QStringLiteral("Out"))));
        // Fourteen digits stand between "full" and "n.tgz", so full19990101000000n.tgz would
        // match. Exactly one such line may appear.
        EXPECT_EQ(shown.filter(QRegularExpression(QStringLiteral("^archive: full\\d{14}n\\.tgz$"))).size(), 1);

        // Imported again, its name is made unique.
        EXPECT_EQ(kastell({QStringLiteral("import"), beside}).out, name + QStringLiteral("1\n"));
        // Both registrations are closed, the one with the added digit too, so that neither is
        // still open when the next round starts.
        ASSERT_EQ(kastell({QStringLiteral("close"), name + QStringLiteral("1")}).rc, 0);
        ASSERT_EQ(kastell({QStringLiteral("close"), name}).rc, 0);
    }
}

// Renames a backup that was never built, where the registered info file is what has to move, and
// then tries a name that is already taken.
TEST_F(KastellRegistryTest, RenameMovesTheInfoFile) {
    const QString name = newBackup();
    const Run renamed = kastell({QStringLiteral("rename"), name, QStringLiteral("Renamed")});
    ASSERT_EQ(renamed.rc, 0) << renamed.err.toStdString();
    // Only the two checks together show a move: a copy would pass the second one and fail this
    // one.
    EXPECT_FALSE(QFileInfo::exists(backupsFolder() + QLatin1Char('/') + name + QStringLiteral(".bif")));
    EXPECT_TRUE(QFileInfo::exists(backupsFolder() + QStringLiteral("/Renamed.bif")));
    const QStringList listed = kastell({QStringLiteral("list")}).lines();
    ASSERT_EQ(listed.size(), 1);
    // The tab ends the name field, so a longer name that merely begins with "Renamed" would not
    // pass.
    EXPECT_TRUE(listed.first().startsWith(QLatin1String("Renamed\t")));
    // The build goes to the folder of the new name.
    ASSERT_EQ(kastell({QStringLiteral("build"), QStringLiteral("Renamed")}).rc, 0);
    EXPECT_EQ(archiveFiles(QStringLiteral("Renamed")).size(), 1);

    // A name in use is refused and nothing changes.
    ASSERT_EQ(kastell({QStringLiteral("new"), QStringLiteral("--name"), QStringLiteral("Second"), makeTree()}).rc, 0);
    // Taken after "Second" was created, so that only the refused rename could make a difference.
    const auto before = snapshot();
    // The new name differs from the existing "Renamed" in case only and still counts as in use.
    const Run clash = kastell({QStringLiteral("rename"), QStringLiteral("Second"), QStringLiteral("renamed")});
    EXPECT_EQ(clash.rc, 2);
    EXPECT_EQ(changed(before, snapshot()), QStringList());
}

// A backup renamed after it was built keeps its archives: its folder goes
// with the name. Where the folder cannot go, the name stays.
TEST_F(KastellRegistryTest, RenameAfterABuildTakesTheArchivesAlong) {
    const QString name = newBackup();
    ASSERT_EQ(kastell({QStringLiteral("build"), name}).rc, 0);
    // Kept for comparison: the rename changes the folder and the info file, while the archives
    // keep their own file names.
    const QStringList files = archiveFiles(name);
    ASSERT_EQ(files.size(), 1);

    const Run renamed = kastell({QStringLiteral("rename"), name, QStringLiteral("Renamed")});
    ASSERT_EQ(renamed.rc, 0) << renamed.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(archiveFolder(name)));
    EXPECT_EQ(archiveFiles(QStringLiteral("Renamed")), files);
    // The info file beside the archives takes the new name, and no second one under the old name
    // may stay next to it.
    EXPECT_TRUE(QFileInfo::exists(archiveFolder(QStringLiteral("Renamed")) + QStringLiteral("/Renamed.bif")));
    EXPECT_FALSE(
        QFileInfo::exists(archiveFolder(QStringLiteral("Renamed")) + QLatin1Char('/') + name + QStringLiteral(".bif")));
    const Run archives = kastell({QStringLiteral("archives"), QStringLiteral("Renamed")});
    // Each line is the file name, a tab and the full path. The path has to lead into the renamed
    // folder, or the backup would point at files that are gone.
    EXPECT_EQ(archives.lines(),
              QStringList{files.first() + QLatin1Char('\t') + archiveFolder(QStringLiteral("Renamed")) +
                          QLatin1Char('/') + files.first()});
    const QString into = homePath(QStringLiteral("back"));
    QDir().mkpath(into);
    // A restore shows that the archives can be read at their new place, and not merely that they
    // are listed there.
    const Run restored = kastell({QStringLiteral("restore"), QStringLiteral("Renamed"), QStringLiteral("--to"), into});
    ASSERT_EQ(restored.rc, 0) << restored.err.toStdString();
    EXPECT_EQ(readFile(into + QStringLiteral("/Tree/sub/b.txt")), QByteArray("beta\n"));

    // Refused: a folder of the new name is in the location, the volume is
    // not mounted, the archives are on discs.
    QDir().mkpath(archiveFolder(QStringLiteral("Taken")));
    CBackupContainer& registry = CBackupContainer::m_globalBackupContainer;
    // Both backups share one source folder. What sets them apart is the destination given to them
    // further down.
    for (const char* extra : {"Away", "Disc"}) {
        const Run made = kastell({QStringLiteral("new"), QStringLiteral("--name"), QLatin1String(extra),
                                  homePath(QStringLiteral("Data/Tree"))});
        ASSERT_EQ(made.rc, 0) << made.err.toStdString();
    }
    // Loaded after both commands have run, so that the registry in memory includes the two new
    // backups.
    registry.loadRecentBackups();
    CObjPointer<CBackup> away = registry.findBackup(QStringLiteral("Away"));
    CObjPointer<CBackup> disc = registry.findBackup(QStringLiteral("Disc"));
    ASSERT_TRUE(away && disc);
    // The device name and the path below name the same missing volume. The refusal quotes the
    // device name, so it must agree with the text in the table.
    away->setLocationDevice(QStringLiteral("vk-no-such-volume"), devLocalVolume);
    away->setDestPath(QStringLiteral("/mnt/vk-no-such-volume/Backups"));
    // The commands below read the info files, so a change that is not saved would never reach
    // them.
    ASSERT_TRUE(away->save());
    disc->setLocationDevice(QStringLiteral("Writer"), devDiscWriter);
    // "Disc" is never built in this test, so its build date is set by hand.
    disc->setLastBuiltDate(QDateTime::currentDateTime());
    ASSERT_TRUE(disc->save());
    // Empties the list in memory only. The info files stay, and the commands below still find the
    // backups by name.
    registry.removeAllBackups();
    // The old name, the new name and a part of the reason that the refusal must give.
    const struct {
        const char* from;
        const char* to;
        const char* says;
    } refused[] = {
        {"Renamed", "Taken", "is already where its archives are kept"},
        {"Away", "There", "the volume \"vk-no-such-volume\" of its archives is not mounted"},
        {"Disc", "Burned", "its archives are on burned discs"},
    };
    // Each round takes a new snapshot, so a changed file can be traced to the one rename that
    // caused it.
    for (const auto& c : refused) {
        SCOPED_TRACE(c.from);
        const auto before = snapshot();
        const Run run = kastell({QStringLiteral("rename"), QLatin1String(c.from), QLatin1String(c.to)});
        EXPECT_EQ(run.rc, 2);
        EXPECT_TRUE(run.err.contains(
            QStringLiteral("kastell: the backup \"%1\" cannot be renamed: ").arg(QLatin1String(c.from))))
            << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QLatin1String(c.says))) << run.err.toStdString();
        EXPECT_EQ(changed(before, snapshot()), QStringList());
    }
}

// Revert on a backup without pending changes has to succeed and leave its settings as they were,
// shown here by the location.
TEST_F(KastellRegistryTest, RevertRereadsTheInfoFile) {
    const QString name = newBackup();
    const Run reverted = kastell({QStringLiteral("revert"), name});
    EXPECT_EQ(reverted.rc, 0) << reverted.err.toStdString();
    EXPECT_TRUE(kastell({QStringLiteral("show"), name})
                    .lines()
                    .contains(QStringLiteral("location: ") + homePath(QStringLiteral("Out"))));
}

TEST_F(KastellRegistryTest, PrefsShowAndSet) {
    const Run all = kastell({QStringLiteral("prefs")});
    ASSERT_EQ(all.rc, 0);
    // The list has one "Key value" pair to a line, with switches written as on or off. Nothing in
    // this test has set a preference yet.
    EXPECT_TRUE(all.lines().contains(QStringLiteral("LogDetailsLevel 1")));
    EXPECT_TRUE(all.lines().contains(QStringLiteral("ScheduleEnabled on")));
    EXPECT_TRUE(all.lines().contains(QStringLiteral("KeepExtendedAttributes on")));
    EXPECT_TRUE(all.lines().contains(QStringLiteral("ParallelGzip on")));

    // Every value set here differs from the one listed above (1 becomes 2, on becomes off), so a
    // setting that was not written shows up when it is read back.
    ASSERT_EQ(kastell({QStringLiteral("prefs"), QStringLiteral("LogDetailsLevel"), QStringLiteral("2")}).rc, 0);
    ASSERT_EQ(kastell({QStringLiteral("prefs"), QStringLiteral("ScheduleEnabled"), QStringLiteral("off")}).rc, 0);
    // The key is given in lower case on purpose: the check of m_bKeepExtendedAttributes below
    // passes only if case is ignored.
    ASSERT_EQ(kastell({QStringLiteral("prefs"), QStringLiteral("keepextendedattributes"), QStringLiteral("off")}).rc,
              0);
    ASSERT_EQ(kastell({QStringLiteral("prefs"), QStringLiteral("ParallelGzip"), QStringLiteral("off")}).rc, 0);
    // With a key and no value, prefs prints the bare value without the key.
    EXPECT_EQ(kastell({QStringLiteral("prefs"), QStringLiteral("LogDetailsLevel")}).out, QStringLiteral("2\n"));
    // The application reads what kastell wrote.
    CBackupContainer& registry = CBackupContainer::m_globalBackupContainer;
    ASSERT_TRUE(registry.loadPreferences());
    EXPECT_EQ(registry.m_nLogDetailsLevel, 2);
    EXPECT_FALSE(registry.m_bScheduleEnabled);
    EXPECT_FALSE(registry.m_bKeepExtendedAttributes);
    EXPECT_FALSE(registry.m_bParallelGzip);
    // The registry is a global that outlives this test, so the values loaded here must not stay
    // for later tests in the same process.
    registry.resetPreferences();

    const auto before = snapshot();
    // One refusal is for a value that the key does not take, the other for a key that does not
    // exist. Neither may write anything.
    EXPECT_EQ(kastell({QStringLiteral("prefs"), QStringLiteral("LogDetailsLevel"), QStringLiteral("7")}).rc, 2);
    EXPECT_EQ(kastell({QStringLiteral("prefs"), QStringLiteral("NoSuchKey")}).rc, 2);
    EXPECT_EQ(changed(before, snapshot()), QStringList());
}

// Each wrong command: exit status 2, one sentence on standard error,
// nothing on standard output, and not a file changed.
TEST_F(KastellRegistryTest, BadInputChangesNothing) {
    const QString name = newBackup();
    // Built beforehand, so that the restore case below is refused for its target folder and not
    // for want of an archive.
    ASSERT_EQ(kastell({QStringLiteral("build"), name}).rc, 0);
    // The length is given because the text holds a zero byte, where a plain C string would end: 4
    // + 2 + 7 = 13 bytes and the literal's closing zero make 14.
    writeFile(QStringLiteral("Damaged.bif"), QByteArray("VKBI\x00\x01garbage", 14));
    // XML that breaks off inside an element, so none of its tags is closed.
    writeFile(QStringLiteral("Damaged.bifx"), "<?xml version=\"1.0\"?><plist><dict><key>Name");
    // The arguments and a part of the message they must cause. Some cases begin with something
    // valid: build names a good backup before "Nope", and set gives a good --method before the bad
    // time. With the unchanged snapshot they show that a command is checked as a whole before any
    // of it is carried out.
    const struct {
        QStringList args;
        const char* says;
    } cases[] = {
        {{QStringLiteral("show"), QStringLiteral("Nope")}, "no backup named \"Nope\""},
        {{QStringLiteral("build"), name, QStringLiteral("Nope")}, "no backup named \"Nope\""},
        {{QStringLiteral("set"), name, QStringLiteral("--frobnicate")}, "frobnicate"},
        {{QStringLiteral("set"), name, QStringLiteral("--method"), QStringLiteral("full"), QStringLiteral("--time"),
          QStringLiteral("25:00")},
         "25:00"},
        {{QStringLiteral("set"), name, QStringLiteral("--compression"), QStringLiteral("maybe")}, "maybe"},
        {{QStringLiteral("set"), name, QStringLiteral("--connected-age"), QStringLiteral("0")}, "hours from 1 to 8760"},
        {{QStringLiteral("set"), name, QStringLiteral("--dest"), QStringLiteral("/mnt/vk-no-such-volume/Backups")},
         "not mounted"},
        {{QStringLiteral("import"), homePath(QStringLiteral("Damaged.bif"))}, "cannot be read"},
        {{QStringLiteral("import"), homePath(QStringLiteral("Damaged.bifx"))}, "cannot be read"},
        {{QStringLiteral("new"), homePath(QStringLiteral("Data/NoSuchFolder"))}, "does not exist"},
        {{QStringLiteral("exclude"), name, QStringLiteral("Tree/no-such-file")}, "no item"},
        {{QStringLiteral("restore"), name, QStringLiteral("--to"), homePath(QStringLiteral("nowhere"))},
         "not a folder"},
        {{QStringLiteral("frobnicate")}, "not a kastell command"},
        {{QStringLiteral("rename"), name}, "wrong number of arguments"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const auto before = snapshot();
        const Run run = kastell(c.args);
        EXPECT_EQ(run.rc, 2);
        EXPECT_TRUE(run.out.isEmpty());
        // Only lines that start with "kastell: " count as errors, so other output on standard
        // error does not disturb the count.
        const QStringList errors = run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                       .filter(QRegularExpression(QStringLiteral("^kastell: ")));
        // Stops the test here, because first() below needs a list that is not empty.
        ASSERT_EQ(errors.size(), 1) << run.err.toStdString();
        EXPECT_TRUE(errors.first().contains(QLatin1String(c.says))) << run.err.toStdString();
        EXPECT_EQ(changed(before, snapshot()), QStringList());
    }
}

// The volume is missing only after the backup was set up, so the build itself has to notice it. It
// must end with 2 and leave no trace on disk.
TEST_F(KastellRegistryTest, BuildOnAMissingVolumeDoesNotStart) {
    const QString name = newBackup();
    // Written by the application's own setter: the command line refuses it.
    CBackupContainer& registry = CBackupContainer::m_globalBackupContainer;
    registry.loadRecentBackups();
    CObjPointer<CBackup> backup = registry.findBackup(name);
    ASSERT_TRUE(backup);
    backup->setLocationDevice(QStringLiteral("vk-no-such-volume"), devLocalVolume);
    backup->setDestPath(QStringLiteral("/mnt/vk-no-such-volume/Backups"));
    ASSERT_TRUE(backup->save());
    // Taken after save(), so that the test's own edit of the info file is not counted as a change
    // by the build.
    const auto before = snapshot();
    const Run run = kastell({QStringLiteral("build"), name});
    EXPECT_EQ(run.rc, 2);
    // Nobody at the terminal: the question about the volume is answered
    // "Cancel" and the build does not start.
    EXPECT_TRUE(run.err.contains(QLatin1String("answered \"Cancel\""))) << run.err.toStdString();
    // The closing line for the whole command. The line checked further down gives the reason for
    // this one backup.
    EXPECT_TRUE(run.err.contains(QLatin1String("kastell: not every build"))) << run.err.toStdString();
    // And why, in the status lines and in the error.
    EXPECT_TRUE(run.err.contains(QLatin1String("The volume \"vk-no-such-volume\" is not mounted.")))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(
        QStringLiteral("kastell: the build of \"%1\" did not start: The volume \"vk-no-such-volume\" is not mounted.")
            .arg(name)))
        << run.err.toStdString();
    EXPECT_EQ(changed(before, snapshot()), QStringList());
}

TEST_F(KastellRegistryTest, EveryCommandHasHelp) {
    for (const char* command : {"list", "new", "add", "include", "exclude", "set", "show", "build", "archives",
                                "contents", "restore", "import", "rename", "close", "revert", "prefs", "schedule"}) {
        SCOPED_TRACE(command);
        // Help has to come without the arguments a command otherwise needs: rename alone is an
        // error, rename --help is not.
        const Run run = kastell({QLatin1String(command), QStringLiteral("--help")});
        EXPECT_EQ(run.rc, 0);
        EXPECT_TRUE(run.out.startsWith(QStringLiteral("Usage: kastell ") + QLatin1String(command)))
            << run.out.toStdString();
        // An option common to all these commands, so each help text has to mention it.
        EXPECT_TRUE(run.out.contains(QLatin1String("--quiet")));
    }
    const Run all = kastell({QStringLiteral("--help")});
    EXPECT_EQ(all.rc, 0);
    EXPECT_TRUE(all.out.contains(QLatin1String("restore")));
    // Without any argument the program ends with an error, unlike the explicit --help above.
    EXPECT_EQ(kastell({}).rc, 2);
}

}  // namespace
