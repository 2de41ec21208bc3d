// Damaged state met by the kastell program: info files that cannot be read
// (their names stay taken, every command says what is wrong and how to get
// the backup back), names with control characters, a home folder that
// cannot be written, a damaged preferences file, and a session log that
// holds its lines while the program runs.
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <csignal>

#include "KastellTestBase.h"

namespace {

class KastellStateTest : public KastellTestBase {
protected:
    QString infoFile(const QString& name) const {
        return backupsFolder() + QLatin1Char('/') + name + QStringLiteral(".bif");
    }

    // The log files of the runs so far.
    QStringList logFiles() const {
        QStringList paths;
        const QString folder = CBackupContainer::getLogsPath();
        for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name))
            paths.append(folder + QLatin1Char('/') + name);
        return paths;
    }
};

}  // namespace

// A damaged info file keeps its backup's name: `new` names the next backup
// after it and refuses the name when it is given, and the file stays as it
// was.
TEST_F(KastellStateTest, NewBesideADamagedInfoFile) {
    const QString name = newBackup();
    writeFile(QStringLiteral("Library/Application Support/Velmora Kastell/Backups/") + name + QStringLiteral(".bif"),
              "junk");
    const Run made = kastell({QStringLiteral("new"), homePath(QStringLiteral("Data/Tree"))});
    EXPECT_EQ(made.rc, 0) << made.err.toStdString();
    EXPECT_EQ(made.out.trimmed(), name + QStringLiteral("1"));
    const Run given =
        kastell({QStringLiteral("new"), QStringLiteral("--name"), name.toUpper(), homePath(QStringLiteral("Data"))});
    EXPECT_EQ(given.rc, 2);
    EXPECT_TRUE(given.err.contains(QLatin1String("exists already"))) << given.err.toStdString();
    EXPECT_TRUE(given.err.contains(QLatin1String("is damaged"))) << given.err.toStdString();
    EXPECT_EQ(readFile(infoFile(name)), QByteArray("junk"));
}

// list, show and build on an info file cut off, one of random bytes and
// one that is missing. A damaged one is listed with its reason (exit 1);
// show and build say it is damaged and how to get it back, giving the copy
// beside the archives when the damaged file still tells where it is.
TEST_F(KastellStateTest, DamagedAndMissingInfoFiles) {
    const QString name = newBackup();
    const Run built = kastell({QStringLiteral("build"), name});
    ASSERT_EQ(built.rc, 0) << built.err.toStdString();
    const QByteArray whole = readFile(infoFile(name));
    const QString beside = archiveFolder(name) + QLatin1Char('/') + name + QStringLiteral(".bif");
    ASSERT_TRUE(QFileInfo::exists(beside));
    QByteArray noise(400, '\0');
    for (char& c : noise)
        c = char(QRandomGenerator::global()->bounded(256));

    const struct {
        const char* what;
        QByteArray bytes;  // empty: no file
        QString reason;
        bool copyKnown;
    } cases[] = {
        {"cut off", whole.left(whole.size() - 7), QStringLiteral("it is cut off or damaged"), true},
        {"random bytes", noise, QStringLiteral("it is not a backup info file"), false},
        {"missing", QByteArray(), QString(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(infoFile(name));
        if (!c.bytes.isEmpty())
            writeFile(
                QStringLiteral("Library/Application Support/Velmora Kastell/Backups/") + name + QStringLiteral(".bif"),
                c.bytes);

        const Run list = kastell({QStringLiteral("list")});
        if (c.reason.isNull()) {
            EXPECT_EQ(list.rc, 0);
            EXPECT_TRUE(list.out.isEmpty()) << list.out.toStdString();
        } else {
            EXPECT_EQ(list.rc, 1);
            EXPECT_EQ(list.lines(), QStringList{name + QStringLiteral("\tdamaged\t") + c.reason});
        }
        for (const char* command : {"show", "build"}) {
            SCOPED_TRACE(command);
            const Run run = kastell({QLatin1String(command), name});
            EXPECT_EQ(run.rc, 2);
            if (c.reason.isNull()) {
                EXPECT_TRUE(run.err.contains(QLatin1String("there is no backup named"))) << run.err.toStdString();
                continue;
            }
            EXPECT_TRUE(
                run.err.contains(QStringLiteral("The info file of backup \"%1\" is damaged: %2.").arg(name, c.reason)))
                << run.err.toStdString();
            EXPECT_TRUE(run.err.contains(QLatin1String("kastell import"))) << run.err.toStdString();
            EXPECT_EQ(run.err.contains(beside), c.copyKnown) << run.err.toStdString();
        }
    }

    // The way back: the copy beside the archives, imported, takes the name.
    writeFile(QStringLiteral("Library/Application Support/Velmora Kastell/Backups/") + name + QStringLiteral(".bif"),
              noise);
    const Run imported = kastell({QStringLiteral("import"), beside});
    EXPECT_EQ(imported.rc, 0) << imported.err.toStdString();
    EXPECT_EQ(imported.out.trimmed(), name);
    EXPECT_EQ(readFile(infoFile(name) + QStringLiteral(".damaged")), noise);
    const Run list = kastell({QStringLiteral("list")});
    EXPECT_EQ(list.rc, 0) << list.err.toStdString();
    EXPECT_EQ(list.lines().size(), 1);
}

TEST_F(KastellStateTest, ABackupsFolderThatIsNoFolderIsAnError) {
    writeFile(QStringLiteral("Library/Application Support/Velmora Kastell/Backups"), "a file");
    const Run list = kastell({QStringLiteral("list")});
    EXPECT_EQ(list.rc, 2);
    EXPECT_TRUE(list.err.contains(QLatin1String("is not a folder"))) << list.err.toStdString();
}

// A line break in a name would put a backup on two lines of every list:
// refused by new and rename, and cleaned from the name of an imported file.
TEST_F(KastellStateTest, ANameWithALineBreakIsRefusedEverywhere) {
    const QString name = newBackup();
    const QString broken = QStringLiteral("divorce\nlawyer letters");
    const Run made =
        kastell({QStringLiteral("new"), QStringLiteral("--name"), broken, homePath(QStringLiteral("Data"))});
    EXPECT_EQ(made.rc, 2);
    EXPECT_TRUE(made.err.contains(QLatin1String("cannot be a backup name"))) << made.err.toStdString();
    const Run renamed = kastell({QStringLiteral("rename"), name, broken});
    EXPECT_EQ(renamed.rc, 2);
    EXPECT_TRUE(renamed.err.contains(QLatin1String("cannot be a backup name"))) << renamed.err.toStdString();
    // A path whose last name holds a line break does not name the backup.
    writeFile(QStringLiteral("odd/line\nbreak/x.txt"), "x");
    const Run fromPath = kastell({QStringLiteral("new"), homePath(QStringLiteral("odd/line\nbreak"))});
    EXPECT_EQ(fromPath.rc, 2);

    const QString odd = homePath(QStringLiteral("odd/") + broken + QStringLiteral(".bif"));
    ASSERT_TRUE(QFile::copy(infoFile(name), odd));
    const Run imported = kastell({QStringLiteral("import"), odd});
    EXPECT_EQ(imported.rc, 0) << imported.err.toStdString();
    EXPECT_EQ(imported.out.trimmed(), QStringLiteral("divorce lawyer letters"));
    const Run list = kastell({QStringLiteral("list")});
    EXPECT_EQ(list.rc, 0);
    EXPECT_EQ(list.lines().size(), 2) << list.out.toStdString();
}

// A home folder that cannot be written (mounted read-only here): the build
// cannot take the backup's lock and says why, with the system's error and
// the path, not that another program holds it.
TEST_F(KastellStateTest, AReadOnlyHomeTellsWhyTheLockCannotBeMade) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a read-only mount needs root";
    const QString name = newBackup();
    const Run run = inMountNamespace(QStringLiteral("mount --bind \"$HOME\" \"$HOME\" && "
                                                    "mount -o remount,bind,ro \"$HOME\" && exec \"$1\" build \"$2\""),
                                     {QStringLiteral(KASTELL), name});
    EXPECT_EQ(run.rc, 2) << run.err.toStdString();
    EXPECT_TRUE(
        run.err.contains(QStringLiteral("The lock of backup \"%1\" cannot be made: Read-only file system").arg(name)))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(CBackupContainer::getAppSupportPath() + QStringLiteral("/Locks")))
        << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(QLatin1String("busy"))) << run.err.toStdString();
}

// A damaged preferences file: the program keeps it beside as ".damaged"
// and says so in its session log, which holds that line while the program
// still runs (and after it is killed); the next change of a preference
// keeps the other file and says nothing more.
TEST_F(KastellStateTest, ADamagedPreferencesFileIsKeptAndTheLogHoldsItsLines) {
    const QString prefs = homePath(QStringLiteral("Library/Preferences/com.quorvane.VelmoraKastell.plist"));
    const QByteArray damaged = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>UseAgent</key><false/>";
    writeFile(QStringLiteral("Library/Preferences/com.quorvane.VelmoraKastell.plist"), damaged);

    QProcess schedule;
    start(schedule, {QStringLiteral("schedule")});
    QString text;
    for (int i = 0; i < 1000 && !text.contains(QLatin1String("is damaged")); ++i) {
        const QStringList logs = logFiles();
        text = logs.isEmpty() ? QString() : QString::fromUtf8(readFile(logs.last()));
        if (!text.contains(QLatin1String("is damaged")))
            schedule.waitForFinished(20);
    }
    EXPECT_EQ(schedule.state(), QProcess::Running);
    EXPECT_TRUE(text.contains(prefs + QStringLiteral(".damaged"))) << text.toStdString();
    ::kill(pid_t(schedule.processId()), SIGKILL);
    schedule.waitForFinished();
    EXPECT_EQ(readFile(prefs + QStringLiteral(".damaged")), damaged);

    const Run set = kastell({QStringLiteral("prefs"), QStringLiteral("LogDetailsLevel"), QStringLiteral("2")});
    EXPECT_EQ(set.rc, 0) << set.err.toStdString();
    EXPECT_EQ(readFile(prefs + QStringLiteral(".damaged")), damaged);
    // Told once: only the first run's log says it.
    int telling = 0;
    for (const QString& log : logFiles())
        telling += readFile(log).contains("is damaged") ? 1 : 0;
    EXPECT_EQ(telling, 1);
}
