/*
 * Builds backups of small test folders and checks archive names, stored members, printed lines and
 * exit statuses. The tests up to the progress bar run kastell as a process of its own for each
 * step, so a setting reaches the next step only if the step before stored it. The last test swaps
 * the string table and therefore runs in this process: its fixture puts backups into the global
 * registry, spins the event loop until the queue is empty and asks the status receiver for the
 * exit status. The registry and the count of running tars outlive a test, so the fixture cleans up
 * both.
 */
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTranslator>
#include <unistd.h>

#include "EngineTestSupport.h"
#include "EventLoopWait.h"
#include "KastellTestBase.h"
#include "cli/CCliStatus.h"
#include "core/CBackup.h"
#include "core/CBackupItem.h"
#include "engine/IBackup.h"

namespace {

using KastellBuildTest = KastellTestBase;

// Follows one backup through its commands. The order matters: set and build need the name that new
// printed, and archives, show and list report on the archive that build wrote.
TEST_F(KastellBuildTest, NewSetBuildArchivesShow) {
    const QString tree = makeTree();
    writeFile(QStringLiteral("Data/Other/c.txt"), "gamma\n");
    const Run made = kastell({QStringLiteral("new"), tree, homePath(QStringLiteral("Data/Other"))});
    ASSERT_EQ(made.rc, 0) << made.err.toStdString();
    // Two folders were given, and the backup takes its name from the first of them.
    EXPECT_EQ(made.out, QStringLiteral("Tree\n"));
    EXPECT_TRUE(QFileInfo::exists(backupsFolder() + QStringLiteral("/Tree.bif")));

    // A second backup of the same folder is made unique.
    const Run again = kastell({QStringLiteral("new"), tree});
    EXPECT_EQ(again.out, QStringLiteral("Tree1\n"));

    // Each value set here is read back further down: 07:05 in the lines of show and list, and the
    // plain 6 as "6 hours" in show.
    ASSERT_EQ(kastell({QStringLiteral("set"), QStringLiteral("Tree"), QStringLiteral("--dest"),
                       homePath(QStringLiteral("Out")), QStringLiteral("--schedule"), QStringLiteral("daily"),
                       QStringLiteral("--time"), QStringLiteral("07:05"), QStringLiteral("--when-connected"),
                       QStringLiteral("on"), QStringLiteral("--connected-age"), QStringLiteral("6")})
                  .rc,
              0);
    const Run built = kastell({QStringLiteral("build"), QStringLiteral("Tree")});
    ASSERT_EQ(built.rc, 0) << built.err.toStdString();
    // Status lines with their time stamps; no progress bar without a terminal.
    EXPECT_TRUE(
        built.err.contains(QRegularExpression(QStringLiteral("\\d\\d:\\d\\d:\\d\\d Building backup \"Tree\"..."))));
    // A carriage return is what redraws the progress bar in place, so its absence shows that no
    // bar was drawn into the pipe.
    EXPECT_FALSE(built.err.contains(QLatin1Char('\r')));

    const QStringList files = archiveFiles(QStringLiteral("Tree"));
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files.first().startsWith(QLatin1String("full")) && files.first().endsWith(QLatin1String("n.tgz")));
    // Members are stored under the name of the top-level folder, not under its path on disk:
    // Data/Other/c.txt becomes Other/c.txt.
    const QStringList members = tarMembers(archiveFolder(QStringLiteral("Tree")) + QLatin1Char('/') + files.first());
    for (const char* member : {"Tree/a.txt", "Tree/name with blanks.txt", "Tree/sub/b.txt", "Other/c.txt"})
        EXPECT_TRUE(members.contains(QLatin1String(member))) << member;

    const Run archives = kastell({QStringLiteral("archives"), QStringLiteral("Tree")});
    EXPECT_EQ(archives.rc, 0);
    // One line for each archive: its file name, a tab, then its full path. Comparing the whole
    // list also proves that no third field such as "missing" follows while the file exists.
    EXPECT_EQ(archives.lines(), QStringList{files.first() + QLatin1Char('\t') + archiveFolder(QStringLiteral("Tree")) +
                                            QLatin1Char('/') + files.first()});

    const Run shown = kastell({QStringLiteral("show"), QStringLiteral("Tree")});
    EXPECT_TRUE(shown.lines().contains(QStringLiteral("archive: ") + files.first()));
    EXPECT_TRUE(shown.lines().contains(QStringLiteral("schedule: daily 07:05")));
    EXPECT_TRUE(shown.lines().contains(QStringLiteral("when connected: on")));
    EXPECT_TRUE(shown.lines().contains(QStringLiteral("connected age: 6 hours")));
    EXPECT_TRUE(shown.lines().contains(QStringLiteral("location: ") + homePath(QStringLiteral("Out"))));

    const Run listed = kastell({QStringLiteral("list")});
    // Fields are separated by tabs: name, method, destination, schedule, and at the end the last
    // build. Tree has been built and Tree1 has not, so only the line of Tree1 may end in "never".
    EXPECT_TRUE(listed.lines().first().startsWith(QStringLiteral("Tree\tfull\t") + homePath(QStringLiteral("Out")) +
                                                  QStringLiteral("\tdaily 07:05\t")));
    EXPECT_FALSE(listed.lines().first().endsWith(QLatin1String("never")));
    EXPECT_TRUE(listed.lines().at(1).endsWith(QLatin1String("\tnever")));

    // A deleted archive is marked.
    QFile::remove(archiveFolder(QStringLiteral("Tree")) + QLatin1Char('/') + files.first());
    // The file was removed behind kastell's back, so its record is still there. The archive stays
    // listed, with "missing" as an added field.
    EXPECT_TRUE(kastell({QStringLiteral("archives"), QStringLiteral("Tree")}).out.contains(QLatin1String("\tmissing")));
}

// The main command run twice in a row: the second build falls into the
// first one's second and waits for the next instead of failing.
TEST_F(KastellBuildTest, TwoBuildsInARowBothSucceed) {
    // The method has to be one that keeps older archives. With "full" only the newest stays, and
    // the count of 2 below could not show that both builds wrote an archive of their own.
    const QString name = newBackup({QStringLiteral("--method"), QStringLiteral("versions")});
    const Run first = kastell({QStringLiteral("build"), name});
    const Run second = kastell({QStringLiteral("build"), name});
    EXPECT_EQ(first.rc, 0) << first.err.toStdString();
    EXPECT_EQ(second.rc, 0) << second.err.toStdString();
    EXPECT_EQ(archiveFiles(name).size(), 2);
}

// A file tar cannot read leaves the archive whole: tar says "Cannot open:
// Permission denied" and exits 2, the build completes with warnings, and
// its archive is recorded like any other (only an archive tar could not
// write is thrown away). As root, kastell runs without the capabilities
// that let root read anything.
TEST_F(KastellBuildTest, AnUnreadableFileIsAWarningAndTheArchiveIsKept) {
    const QString name = newBackup();
    writeFile(QStringLiteral("Data/Tree/secret.txt"), "secret\n");
    // An empty permission set is mode 000, which denies reading even to the owner of the file.
    ASSERT_TRUE(QFile::setPermissions(homePath(QStringLiteral("Data/Tree/secret.txt")), QFileDevice::Permissions()));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), homePath());
    p.setProcessEnvironment(env);
    const QStringList args{QStringLiteral("build"), name};
    // When root executes a program, the kernel grants it the inheritable and the bounding set
    // together, so both are emptied; clearing one alone could leave the right to read mode 000
    // files. Any other user is stopped by the mode itself.
    if (::geteuid() == 0)
        p.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--bounding-set=-all"),
                                                       QStringLiteral("--inh-caps=-all"), QStringLiteral(KASTELL)} +
                                               args);
    else
        p.start(QStringLiteral(KASTELL), args);
    ASSERT_TRUE(p.waitForStarted());
    // Closing standard input gives the child an end of file at once, so it cannot sit waiting for
    // an answer.
    p.closeWriteChannel();
    const Run built = finish(p);
    // Exit status 1 stands between 0 for success and 2 for failure. The two checks on the text
    // make sure that the message agrees with the number.
    EXPECT_EQ(built.rc, 1) << built.err.toStdString();
    EXPECT_TRUE(built.err.contains(QLatin1String("completed with warnings or errors"))) << built.err.toStdString();
    EXPECT_FALSE(built.err.contains(QLatin1String("has failed"))) << built.err.toStdString();

    const QStringList files = archiveFiles(name);
    ASSERT_EQ(files.size(), 1);
    const Run archives = kastell({QStringLiteral("archives"), name});
    EXPECT_EQ(archives.lines(),
              QStringList{files.first() + QLatin1Char('\t') + archiveFolder(name) + QLatin1Char('/') + files.first()});
    // A whole archive: tar reads it to the end.
    QProcess tar;
    tar.start(QStringLiteral("tar"), {QStringLiteral("-tf"), archiveFolder(name) + QLatin1Char('/') + files.first()});
    ASSERT_TRUE(tar.waitForFinished(60000));
    // A compressed archive that was cut short would make tar end with an error here, even if the
    // names before the cut could still be listed.
    EXPECT_EQ(tar.exitCode(), 0) << tar.readAllStandardError().toStdString();
    const QStringList members =
        QString::fromUtf8(tar.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_TRUE(members.contains(QStringLiteral("Tree/a.txt"))) << members.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(members.contains(QStringLiteral("Tree/sub/b.txt")));
    // The unreadable file has no entry at all, while its readable neighbours were stored as usual.
    EXPECT_FALSE(members.contains(QStringLiteral("Tree/secret.txt")));
}

// Builds the same backup twice with one file changed in between, then looks into the second
// archive alone: it must hold the changed file and leave out an untouched one.
TEST_F(KastellBuildTest, IncrementalBuildStoresOnlyTheChangedFiles) {
    const QString name = newBackup({QStringLiteral("--method"), QStringLiteral("incremental")});
    ASSERT_EQ(kastell({QStringLiteral("build"), name}).rc, 0);
    // The pause stands before the write, so that the new date of b.txt and the name of the second
    // archive both fall into a later second than the first build.
    nextSecond();
    writeFile(QStringLiteral("Data/Tree/sub/b.txt"), "beta, changed\n");
    const Run second = kastell({QStringLiteral("build"), name});
    ASSERT_EQ(second.rc, 0) << second.err.toStdString();
    const QStringList files = archiveFiles(name);
    ASSERT_EQ(files.size(), 2);
    // The first archive of a chain is named "incr" too, although there is no earlier one it could
    // build on.
    EXPECT_TRUE(files.at(0).startsWith(QLatin1String("incr")) && files.at(1).startsWith(QLatin1String("incr")));
    const QStringList members = tarMembers(archiveFolder(name) + QLatin1Char('/') + files.at(1));
    EXPECT_TRUE(members.contains(QStringLiteral("Tree/sub/b.txt")));
    EXPECT_FALSE(members.contains(QStringLiteral("Tree/a.txt")));
    // Newest first.
    const QStringList listed = kastell({QStringLiteral("archives"), name}).lines();
    ASSERT_EQ(listed.size(), 2);
    // The two lists run in opposite directions: archiveFiles() has the oldest first, the archives
    // command the newest. The first line printed therefore belongs to files.at(1).
    EXPECT_TRUE(listed.at(0).startsWith(files.at(1)));
}

// Builds twice with each method and counts what is left: "versions" ends with 2 archives, "full"
// with 1, as its second build replaces the first archive.
TEST_F(KastellBuildTest, VersionsKeepEveryArchiveAndFullKeepsTheNewest) {
    struct Case {
        const char* method;
        const char* word;
        int kept;
    };
    for (const Case& c : {Case{"versions", "vers", 2}, Case{"full", "full", 1}}) {
        SCOPED_TRACE(c.method);
        const QString name = newBackup({QStringLiteral("--method"), QLatin1String(c.method)});
        ASSERT_EQ(kastell({QStringLiteral("build"), name}).rc, 0);
        nextSecond();
        ASSERT_EQ(kastell({QStringLiteral("build"), name}).rc, 0);
        const QStringList files = archiveFiles(name);
        EXPECT_EQ(files.size(), c.kept) << files.join(QLatin1Char(' ')).toStdString();
        for (const QString& file : files)
            EXPECT_TRUE(file.startsWith(QLatin1String(c.word)));
        // Records must agree with the files on disk. For "full" a single line means that the
        // replaced archive was dropped from the records too, rather than listed as missing.
        EXPECT_EQ(kastell({QStringLiteral("archives"), name}).lines().size(), c.kept);
    }
}

// Splits an archive into volumes. The noise alone is 96 KiB and a volume holds at most 40 KiB, so
// 40 + 40 + 16 makes at least three volumes; tar headers and the other files come on top, hence a
// lower bound instead of an exact count.
TEST_F(KastellBuildTest, SizeLimitedBuildWritesVolumes) {
    // Data that does not compress, three times the volume size.
    QByteArray noise(96 * 1024, '\0');
    // The fixed seed yields the same bytes in each run, so a failure can be repeated.
    QRandomGenerator generator(8);
    for (char& byte : noise)
        byte = char(generator.bounded(256));
    writeFile(QStringLiteral("Data/Tree/noise.bin"), noise);
    const QString name = newBackup(
        {QStringLiteral("--compression"), QStringLiteral("off"), QStringLiteral("--size-limit"), QStringLiteral("40")});
    const Run built = kastell({QStringLiteral("build"), name});
    ASSERT_EQ(built.rc, 0) << built.err.toStdString();
    const QStringList files = archiveFiles(name);
    ASSERT_GE(files.size(), 3) << files.join(QLatin1Char(' ')).toStdString();
    for (const QString& file : files) {
        // With compression off the names end in ".tar" instead of ".tgz".
        EXPECT_TRUE(file.endsWith(QLatin1String(".tar")));
        // The limit is given in units of 1024 bytes: 40 allows 40960 bytes, and a volume may be
        // exactly that large.
        EXPECT_LE(QFileInfo(archiveFolder(name) + QLatin1Char('/') + file).size(), 40 * 1024);
    }
    // Only the first volume is a recorded archive.
    EXPECT_EQ(kastell({QStringLiteral("archives"), name}).lines().size(), 1);
}

// An item can be named in two ways, by its path in the archive (Tree/sub) or by its full path on
// disk (a.txt here), and both must lead to the same kind of exclusion.
TEST_F(KastellBuildTest, IncludeAndExcludeByStoredPath) {
    const QString name = newBackup();
    ASSERT_EQ(kastell({QStringLiteral("exclude"), name, QStringLiteral("Tree/sub")}).rc, 0);
    const Run excluded = kastell({QStringLiteral("exclude"), name, homePath(QStringLiteral("Data/Tree/a.txt"))});
    ASSERT_EQ(excluded.rc, 0) << excluded.err.toStdString();
    ASSERT_EQ(kastell({QStringLiteral("build"), name}).rc, 0);
    QStringList members = tarMembers(archiveFolder(name) + QLatin1Char('/') + archiveFiles(name).first());
    EXPECT_TRUE(members.contains(QStringLiteral("Tree/name with blanks.txt")));
    EXPECT_FALSE(members.contains(QStringLiteral("Tree/sub/b.txt")));
    EXPECT_FALSE(members.contains(QStringLiteral("Tree/a.txt")));

    nextSecond();
    // Only the folder is included again. That a.txt is still left out below shows that one include
    // does not undo other exclusions, and that an exclusion lasts from one build to the next.
    ASSERT_EQ(kastell({QStringLiteral("include"), name, QStringLiteral("Tree/sub")}).rc, 0);
    ASSERT_EQ(kastell({QStringLiteral("build"), name}).rc, 0);
    // last() picks the newest archive, whether or not the one from the first build is still there.
    members = tarMembers(archiveFolder(name) + QLatin1Char('/') + archiveFiles(name).last());
    EXPECT_TRUE(members.contains(QStringLiteral("Tree/sub/b.txt")));
    EXPECT_FALSE(members.contains(QStringLiteral("Tree/a.txt")));
}

TEST_F(KastellBuildTest, AddPutsAnotherTopLevelItem) {
    const QString name = newBackup();
    writeFile(QStringLiteral("Data/More/m.txt"), "more\n");
    ASSERT_EQ(kastell({QStringLiteral("add"), name, homePath(QStringLiteral("Data/More"))}).rc, 0);
    // The same name twice is refused.
    EXPECT_EQ(kastell({QStringLiteral("add"), name, homePath(QStringLiteral("Data/More"))}).rc, 2);
    // The refused second add must leave the backup usable, with the first More still in it.
    ASSERT_EQ(kastell({QStringLiteral("build"), name}).rc, 0);
    EXPECT_TRUE(tarMembers(archiveFolder(name) + QLatin1Char('/') + archiveFiles(name).first())
                    .contains(QStringLiteral("More/m.txt")));
}

// On a terminal (script(1) gives kastell one) a progress bar counts the
// files tar has done of those the disk scan found.
TEST_F(KastellBuildTest, ProgressBarOnATerminal) {
    const QString name = newBackup();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), homePath());
    p.setProcessEnvironment(env);
    // The option -e makes script return the exit status of kastell instead of its own, and -c
    // passes the command to a shell, hence the quotes around program and name. The recording goes
    // to /dev/null, while the terminal output still arrives on standard output; that is why
    // run.out is searched below and not run.err.
    p.start(QStringLiteral("script"),
            {QStringLiteral("-qec"), QStringLiteral("'%1' build '%2'").arg(QStringLiteral(KASTELL), name),
             QStringLiteral("/dev/null")});
    ASSERT_TRUE(p.waitForStarted());
    p.closeWriteChannel();
    const Run run = finish(p);
    EXPECT_EQ(run.rc, 0) << run.out.toStdString();
    // Each redraw returns to the start of the line and clears it (ESC [K), then draws 24 cells of
    // "#" or ".", the percentage and the count. The 3 files are a.txt, name with blanks.txt and
    // sub/b.txt.
    EXPECT_TRUE(
        run.out.contains(QRegularExpression(QStringLiteral("\\r\\x1b\\[K\\[[#.]{24}\\] +\\d+% \\d of 3 files, "))))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QLatin1String("has succeeded")));
}

// --- The exit status comes from values, not words ---------------------------

// The string table as a translation makes it: every text that says how a
// task ended reads differently, none of the English words left.
class CRewordedOutcomes final : public QTranslator {
public:
    // No translation file is loaded, so the base class would call itself empty and
    // installTranslator() would return false, which SetUp() takes as a failure.
    bool isEmpty() const override { return false; }
    // Swaps phrases inside the source text and leaves the rest, placeholders included, as it is. A
    // text starting with "Failed to start" thus becomes "Nicht begonnen:" followed by its English
    // remainder. Context, disambiguation and plural number play no part.
    QString translate(const char*, const char* source, const char*, int) const override {
        static const QList<std::pair<QLatin1String, QString>> words = {
            {QLatin1String("has succeeded"), QStringLiteral("ist gelungen")},
            {QLatin1String("Restored"), QStringLiteral("Wiederhergestellt:")},
            {QLatin1String("has completed with warnings or errors..."), QStringLiteral("endete mit Warnungen")},
            {QLatin1String("has failed"), QStringLiteral("ist misslungen")},
            {QLatin1String("Failed to start"), QStringLiteral("Nicht begonnen:")},
            {QLatin1String("Terminated"), QStringLiteral("Abgebrochen")},
        };
        QString text = QString::fromUtf8(source);
        bool reworded = false;
        for (const auto& [english, other] : words) {
            if (text.contains(english)) {
                text.replace(english, other);
                reworded = true;
            }
        }
        // A null string tells Qt that this translator has no entry, so the text is looked up
        // further and in the end shown as written. Returning the unchanged text would hide other
        // translators.
        return reworded ? text : QString();
    }
};

// kastell's status receiver and the registry's queue, in this process (the
// string table cannot be changed inside the kastell program): builds and
// restores run as "kastell build" and "kastell restore" run them, and the
// exit status is worked out as they work it out.
class KastellExitStatusTest : public KastellTestBase {
protected:
    // A reference to the one global registry, not a copy: whatever a test changes in it is seen by
    // the engine and by later tests in this process.
    CBackupContainer& registry = CBackupContainer::m_globalBackupContainer;
    CRewordedOutcomes m_reworded;
    CCliStatus m_st;

    void SetUp() override {
        KastellTestBase::SetUp();
        ASSERT_TRUE(QCoreApplication::installTranslator(&m_reworded));
        registry.m_sTarTool = QStringLiteral(VK_GNU_TAR);
        m_st.setQuiet(true);
        m_st.setKeepHistory(true);
    }
    void TearDown() override {
        // Comes first because a failed ASSERT can leave the test while a tar is still running; it
        // has to be stopped before the base class takes down the surroundings it works in.
        registry.stopTar();
        QCoreApplication::removeTranslator(&m_reworded);
        registry.m_sTarTool = QString();
        // The count is static. Left above zero, it would keep idle() false in a later test.
        CBackup::m_nTarRunning = 0;
        KastellTestBase::TearDown();
    }

    // A selected backup of a folder with a file, its archives in ~/Out.
    CObjPointer<CBackup> add(CBackup* backup, const QString& folder) {
        // The file is written before addItemFromDisk() is given the folder, so that the folder
        // exists by then.
        writeFile(folder + QStringLiteral("/a.txt"), "alpha\n");
        backup->setDestPath(homePath(QStringLiteral("Out")));
        backup->addItemFromDisk(homePath(folder));
        backup->m_bSelected = true;
        CObjPointer<CBackup> entry(backup);
        registry.m_aBackups.push_back(entry);
        registry.sortBackups();
        // Callers keep this pointer rather than an index, as sorting may move the entry within the
        // registry.
        return entry;
    }
    // True once nothing runs and nothing waits. Looking at running processes alone would not do:
    // between two commands of a backup none may be running while the next is still queued.
    bool idle() const {
        if (registry.m_nProcessingMode != 0 || CBackup::m_nTarRunning != 0)
            return false;
        for (const auto& backup : registry.m_aBackups) {
            if (backup->m_pIBackup->isRunning() || backup->m_pIBackup->cmdVectorSize() != 0)
                return false;
        }
        return true;
    }
    // "kastell build": the selected backups through the queue; the exit
    // status for that many builds.
    int build(int expected) {
        // Clears the outcomes of earlier runs, so that the exit status speaks for this run alone.
        m_st.resetOutcomes();
        registry.buildSelectedBackups(&m_st);
        // The queue moves on through events, so the loop has to be spun here. EXPECT lets the
        // status be returned even after a timeout, and the caller's check then reports it as well.
        EXPECT_TRUE(spinUntil([this] { return idle(); }));
        return m_st.exitCode(expected);
    }
    // "kastell restore" of the selected backup into an empty folder.
    int restore(const QString& folder) {
        QDir().mkpath(homePath(folder));
        m_st.resetOutcomes();
        registry.restoreSelectedBackups(&m_st, homePath(folder), std::nullopt);
        EXPECT_TRUE(spinUntil([this] { return idle(); }));
        return m_st.exitCode(1);
    }
};

// Takes one registry through the possible endings in turn. A build takes every selected backup, so
// each section first deselects the one before; otherwise build(1) would run more than the one
// build it counts.
TEST_F(KastellExitStatusTest, RewordedOutcomeTextsKeepEveryExitStatus) {
    // Succeeded: 0, and the line that said so was the reworded one.
    CObjPointer<CBackup> plain = add(new CBackup(QStringLiteral("Plain")), QStringLiteral("Data/Plain"));
    EXPECT_EQ(build(1), 0);
    EXPECT_TRUE(m_st.statusLine().endsWith(QLatin1String("ist gelungen"))) << m_st.statusLine().toStdString();
    // The restore that follows needs a recorded archive, so the test stops here if there is none.
    ASSERT_EQ(plain->m_aArchiveNames.size(), 1u);
    EXPECT_EQ(restore(QStringLiteral("Back")), 0);
    EXPECT_TRUE(m_st.statusLine().startsWith(QLatin1String("Wiederhergestellt:"))) << m_st.statusLine().toStdString();
    EXPECT_EQ(readFile(homePath(QStringLiteral("Back/Plain/a.txt"))), QByteArray("alpha\n"));

    // Completed with warnings: 1.
    plain->m_bSelected = false;
    const QString victim = writeFile(QStringLiteral("Data/Gone.txt"), "gone\n");
    CObjPointer<CBackup> warned =
        add(new CVanishingBackup(QStringLiteral("Warned"), victim), QStringLiteral("Data/Warned"));
    // The same path went to the constructor above. As an item of its own it also belongs to the
    // backup, without which the build would have no reason to read Gone.txt or report it.
    warned->addItemFromDisk(victim);
    EXPECT_EQ(build(1), 1);
    // The outcome, then the file that made it end so.
    const QStringList lines = m_st.statusLines();
    // Guards the index size - 2 below. The last line names the unread file, and the outcome stands
    // just before it.
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines.at(lines.size() - 2).endsWith(QLatin1String("endete mit Warnungen")))
        << lines.join(QLatin1Char('|')).toStdString();
    // This text contains none of the reworded phrases, so it stays in English.
    EXPECT_EQ(m_st.statusLine(), QStringLiteral("1 file could not be read: ") + victim);

    // Did not start (nothing included): 2, counted as a failure.
    warned->m_bSelected = false;
    CObjPointer<CBackup> empty = add(new CBackup(QStringLiteral("Empty")), QStringLiteral("Data/Empty"));
    // The folder is the only item of this backup; with it excluded, nothing is left to build.
    empty->m_aItems.front()->setIncludeByUser(false);
    EXPECT_EQ(build(1), 2);
    // Exactly 1, because build() cleared the outcomes before it began.
    EXPECT_EQ(m_st.outcomes().failed, 1);
    EXPECT_TRUE(m_st.statusLines().contains(QStringLiteral("Nicht begonnen: building of backup \"Empty\".")))
        << m_st.statusLines().join(QLatin1Char('|')).toStdString();

    // Terminated (the Stop command, a signal): 2, and said so.
    empty->m_bSelected = false;
    plain->m_bSelected = true;
    // The steps of build() are written out here, since build() returns only when the queue is idle
    // and the stop has to come while tar runs.
    m_st.resetOutcomes();
    registry.buildSelectedBackups(&m_st);
    // No events have been handled since the build was started, so the end of tar cannot have been
    // processed yet, and the stop meets a build still under way.
    ASSERT_NE(CBackup::m_nTarRunning, 0);
    registry.stopTar();
    ASSERT_TRUE(spinUntil([this] { return idle(); }));
    EXPECT_TRUE(m_st.outcomes().terminated);
    EXPECT_EQ(m_st.exitCode(1), 2);
    // count() compares whole lines, so this finds the reworded text standing alone, once and not
    // repeated for the stopped backup.
    EXPECT_EQ(m_st.statusLines().count(QStringLiteral("Abgebrochen")), 1);

    // Not one English outcome text was shown.
    for (const QString& line : m_st.statusLines()) {
        for (const char* english :
             {"has succeeded", "warnings or errors", "has failed", "Failed to start", "Terminated"})
            EXPECT_FALSE(line.contains(QLatin1String(english))) << line.toStdString();
    }
}

}  // namespace
