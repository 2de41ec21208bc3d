/*
 * Builds archives of a small tree, changes the tree on disk, restores, and compares the files byte
 * for byte. The restores go either into a separate folder, which leaves the originals alone, or in
 * place, where files may be replaced and a question has to be answered. The fixture's kastell()
 * runs without a terminal, so questions there get a fixed answer unless --yes is given. Two tests
 * need a real terminal and start the program through script(1) instead, with HOME set to the
 * test's home so that it finds the same backups.
 */
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include "KastellTestBase.h"

namespace {

// Adds two helpers to the common fixture: one turns the output of contents into a map, the other
// makes a folder to restore into.
class KastellRestoreTest : public KastellTestBase {
protected:
    // The contents lines of the backup as {path: location}.
    QMap<QString, QString> locations(const QStringList& args) {
        // The arguments follow the command word, so callers pass the backup's name first and then
        // any options.
        const Run run = kastell(QStringList{QStringLiteral("contents")} + args);
        EXPECT_EQ(run.rc, 0) << run.err.toStdString();
        QMap<QString, QString> map;
        for (const QString& line : run.lines()) {
            const QStringList fields = line.split(QLatin1Char('\t'));
            // ASSERT cannot be used in a function that returns a value, so the size is tested once
            // more below before at(4) is reached.
            EXPECT_EQ(fields.size(), 5) << line.toStdString();
            if (fields.size() == 5)
                map.insert(fields.at(4), fields.at(0));
        }
        return map;
    }
    // Creates the folder as well as naming it, because restore --to refuses a path that is not a
    // folder. A folder that already exists is left as it is.
    QString folder(const QString& relative) {
        QDir().mkpath(homePath(relative));
        return homePath(relative);
    }
};

TEST_F(KastellRestoreTest, ContentsShowsWhereEachItemIs) {
    const QString name = newBackup();
    ASSERT_EQ(kastell({QStringLiteral("build"), name}).rc, 0);
    // Both changes come after the build: a.txt is then in the archive only, and new.txt on the
    // disk only. The untouched files are in both places.
    QFile::remove(homePath(QStringLiteral("Data/Tree/a.txt")));
    writeFile(QStringLiteral("Data/Tree/new.txt"), "new\n");
    const QMap<QString, QString> where = locations({name});
    EXPECT_EQ(where.value(QStringLiteral("Tree/a.txt")), QStringLiteral("archive"));
    EXPECT_EQ(where.value(QStringLiteral("Tree/sub/b.txt")), QStringLiteral("both"));
    EXPECT_EQ(where.value(QStringLiteral("Tree/name with blanks.txt")), QStringLiteral("both"));
    EXPECT_EQ(where.value(QStringLiteral("Tree/new.txt")), QStringLiteral("disk"));
    // The name has the right form but no such archive exists, which must be an error and not an
    // empty list.
    EXPECT_EQ(kastell({QStringLiteral("contents"), name, QStringLiteral("--archive"),
                       QStringLiteral("full19990101000000n.tgz")})
                  .rc,
              2);
}

TEST_F(KastellRestoreTest, RestoreToAFolderAndInPlace) {
    const QString name = newBackup();
    ASSERT_EQ(kastell({QStringLiteral("build"), name}).rc, 0);

    // Into an empty folder: no question.
    const QString target = folder(QStringLiteral("Restored"));
    const Run toFolder = kastell({QStringLiteral("restore"), name, QStringLiteral("--to"), target});
    ASSERT_EQ(toFolder.rc, 0) << toFolder.err.toStdString();
    EXPECT_EQ(readFile(target + QStringLiteral("/Tree/a.txt")), QByteArray("alpha\n"));
    EXPECT_EQ(readFile(target + QStringLiteral("/Tree/name with blanks.txt")), QByteArray("blanks\n"));
    EXPECT_EQ(readFile(target + QStringLiteral("/Tree/sub/b.txt")), QByteArray("beta\n"));

    // In place: files may be replaced, so without --yes nobody agrees.
    writeFile(QStringLiteral("Data/Tree/a.txt"), "changed\n");
    // One file is changed and one removed, so that the restore in place has to replace the first
    // and create the second.
    QFile::remove(homePath(QStringLiteral("Data/Tree/sub/b.txt")));
    // There is no terminal to ask, so the question is answered "Cancel" and the changed file must
    // survive.
    const Run refused = kastell({QStringLiteral("restore"), name});
    EXPECT_EQ(refused.rc, 2);
    EXPECT_TRUE(refused.err.contains(QLatin1String("Cancel"))) << refused.err.toStdString();
    EXPECT_EQ(readFile(homePath(QStringLiteral("Data/Tree/a.txt"))), QByteArray("changed\n"));

    const Run inPlace = kastell({QStringLiteral("restore"), name, QStringLiteral("--yes")});
    ASSERT_EQ(inPlace.rc, 0) << inPlace.err.toStdString();
    EXPECT_EQ(readFile(homePath(QStringLiteral("Data/Tree/a.txt"))), QByteArray("alpha\n"));
    EXPECT_EQ(readFile(homePath(QStringLiteral("Data/Tree/sub/b.txt"))), QByteArray("beta\n"));
}

// On a terminal a restore's bar shows how much of the archive tar has read,
// from its first drawing on, before and after tar has named a member (then
// with the count of files before it).
TEST_F(KastellRestoreTest, ProgressBarOfARestoreOnATerminal) {
    // Incompressible bytes: tar takes a while over them.
    QByteArray noise(24 << 20, Qt::Uninitialized);
    // The fixed seed gives the same bytes in every run. There are 24 << 20 = 25,165,824 of them.
    QRandomGenerator generator(3);
    // bounded(256) leaves out its upper limit, so the values run from 0 to 255.
    for (char& byte : noise)
        byte = char(generator.bounded(256));
    writeFile(QStringLiteral("Data/Tree/noise.bin"), noise);
    const QString name = newBackup();
    ASSERT_EQ(kastell({QStringLiteral("build"), name}).rc, 0);
    const QString target = folder(QStringLiteral("Restored"));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The program finds its backups by way of HOME. Without this line it would look in the home of
    // whoever runs the tests.
    env.insert(QStringLiteral("HOME"), homePath());
    p.setProcessEnvironment(env);
    // The options keep script quiet, hand on the exit status of the command and name the command
    // to run. The recording goes to /dev/null. The single quotes keep a path with blanks in one
    // piece.
    p.start(QStringLiteral("script"),
            {QStringLiteral("-qec"),
             QStringLiteral("'%1' restore '%2' --to '%3'").arg(QStringLiteral(KASTELL), name, target),
             QStringLiteral("/dev/null")});
    ASSERT_TRUE(p.waitForStarted());
    // No answer is needed, since the target folder is empty.
    p.closeWriteChannel();
    const Run run = finish(p);
    EXPECT_EQ(run.rc, 0) << run.out.toStdString();
    // One drawing that fits is enough, for example "[######..................] 25% 3 of 7 files, 6
    // MB of 24 MB of the archive read, 00:01 elapsed". It starts with a carriage return and the
    // sequence that clears the line, and the bar is 24 characters wide. The count of files is
    // optional, and the time has to be below ten seconds.
    EXPECT_TRUE(run.out.contains(QRegularExpression(
        QStringLiteral("\\r\\x1b\\[K\\[[#.]{24}\\] +\\d+% (\\d+ of \\d+ files?, )?\\S+ \\S+ of \\S+ \\S+ of the archive read, 00:0\\d elapsed"))))
        << run.out.toStdString();
    EXPECT_EQ(readFile(target + QStringLiteral("/Tree/noise.bin")), noise);
}

// Members can be named by their path in the archive or by their absolute path on disk. What is not
// named must not be touched.
TEST_F(KastellRestoreTest, RestoreNamedMembers) {
    const QString name = newBackup();
    ASSERT_EQ(kastell({QStringLiteral("build"), name}).rc, 0);
    const QString target = folder(QStringLiteral("Some"));
    const Run some =
        kastell({QStringLiteral("restore"), name, QStringLiteral("--to"), target, QStringLiteral("Tree/sub/b.txt")});
    ASSERT_EQ(some.rc, 0) << some.err.toStdString();
    EXPECT_EQ(readFile(target + QStringLiteral("/Tree/sub/b.txt")), QByteArray("beta\n"));
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("/Tree/a.txt")));

    // In place, by absolute path: the other files stay as they are.
    QFile::remove(homePath(QStringLiteral("Data/Tree/a.txt")));
    // Changed on purpose: if the restore of a.txt took more than it was asked for, this text would
    // be lost.
    writeFile(QStringLiteral("Data/Tree/sub/b.txt"), "kept\n");
    const Run one = kastell(
        {QStringLiteral("restore"), name, QStringLiteral("--yes"), homePath(QStringLiteral("Data/Tree/a.txt"))});
    ASSERT_EQ(one.rc, 0) << one.err.toStdString();
    EXPECT_EQ(readFile(homePath(QStringLiteral("Data/Tree/a.txt"))), QByteArray("alpha\n"));
    EXPECT_EQ(readFile(homePath(QStringLiteral("Data/Tree/sub/b.txt"))), QByteArray("kept\n"));
}

// The second archive holds the newer b.txt. Unpacked in the wrong order, the first archive would
// put "beta" back over "beta 2".
TEST_F(KastellRestoreTest, IncrementalArchivesAreRestoredOldestFirst) {
    const QString name = newBackup({QStringLiteral("--method"), QStringLiteral("incremental")});
    ASSERT_EQ(kastell({QStringLiteral("build"), name}).rc, 0);
    // Archive names carry the time, so the second build has to fall in a later second to get a
    // name of its own.
    nextSecond();
    writeFile(QStringLiteral("Data/Tree/sub/b.txt"), "beta 2\n");
    ASSERT_EQ(kastell({QStringLiteral("build"), name}).rc, 0);
    // The file a.txt was not changed between the builds, so it has to be found by way of the older
    // archive.
    const QMap<QString, QString> where = locations({name, QStringLiteral("--all-incremental")});
    EXPECT_EQ(where.value(QStringLiteral("Tree/a.txt")), QStringLiteral("both"));

    const QString target = folder(QStringLiteral("All"));
    const Run run =
        kastell({QStringLiteral("restore"), name, QStringLiteral("--all-incremental"), QStringLiteral("--to"), target});
    ASSERT_EQ(run.rc, 0) << run.err.toStdString();
    EXPECT_EQ(readFile(target + QStringLiteral("/Tree/a.txt")), QByteArray("alpha\n"));
    EXPECT_EQ(readFile(target + QStringLiteral("/Tree/sub/b.txt")), QByteArray("beta 2\n"));
}

TEST_F(KastellRestoreTest, AnOlderVersionByArchiveName) {
    const QString name = newBackup({QStringLiteral("--method"), QStringLiteral("versions")});
    ASSERT_EQ(kastell({QStringLiteral("build"), name}).rc, 0);
    // Read before the second build, while this is the only archive in the folder and first()
    // cannot mean another one.
    const QString first = archiveFiles(name).first();
    nextSecond();
    writeFile(QStringLiteral("Data/Tree/a.txt"), "alpha 2\n");
    ASSERT_EQ(kastell({QStringLiteral("build"), name}).rc, 0);

    const QString older = folder(QStringLiteral("Older"));
    // The newer archive holds "alpha 2", so the old text can only come from the archive named
    // here.
    const Run run =
        kastell({QStringLiteral("restore"), name, QStringLiteral("--archive"), first, QStringLiteral("--to"), older});
    ASSERT_EQ(run.rc, 0) << run.err.toStdString();
    EXPECT_EQ(readFile(older + QStringLiteral("/Tree/a.txt")), QByteArray("alpha\n"));
    // The choice is kept as the selected archive.
    EXPECT_TRUE(kastell({QStringLiteral("show"), name}).lines().contains(QStringLiteral("selected archive: ") + first));
}

TEST_F(KastellRestoreTest, AMissingArchiveIsAbortedOrSkipped) {
    const QString name = newBackup();
    ASSERT_EQ(kastell({QStringLiteral("build"), name}).rc, 0);
    // Removes the file but not the backup's record of it, so the restore starts and only then
    // meets the gap.
    ASSERT_TRUE(QFile::remove(archiveFolder(name) + QLatin1Char('/') + archiveFiles(name).first()));
    const QString target = folder(QStringLiteral("Restored"));
    struct Case {
        bool yes;
        const char* lastAnswer;
    };
    // Without --yes the question is answered "Abort", with it "Skip". Both end with 2, as there is
    // no other archive to restore from. The rounds can share one target because neither may leave
    // anything in it.
    for (const Case& c : {Case{false, "answered \"Abort\""}, Case{true, "answered \"Skip\""}}) {
        SCOPED_TRACE(c.lastAnswer);
        QStringList args{QStringLiteral("restore"), name, QStringLiteral("--to"), target};
        if (c.yes)
            args.append(QStringLiteral("--yes"));
        const Run run = kastell(args);
        EXPECT_EQ(run.rc, 2);
        EXPECT_TRUE(run.err.trimmed().contains(QLatin1String(c.lastAnswer))) << run.err.toStdString();
        EXPECT_TRUE(QDir(target).isEmpty());
    }
}

// On a terminal the question is asked there: script(1) gives kastell a
// pseudo-terminal and passes it the answer typed.
TEST_F(KastellRestoreTest, OnATerminalTheUserAnswers) {
    const QString name = newBackup();
    ASSERT_EQ(kastell({QStringLiteral("build"), name}).rc, 0);
    // The typed answer, the exit status it leads to, and the content a.txt must have afterwards.
    struct Case {
        const char* typed;
        int rc;
        const char* content;
    };
    // Answer 2 declines and leaves "changed", answer 1 agrees and brings "alpha" back.
    for (const Case& c : {Case{"2\n", 2, "changed\n"}, Case{"1\n", 0, "alpha\n"}}) {
        SCOPED_TRACE(c.typed);
        // Written anew in each round, so that the result does not depend on the round before.
        writeFile(QStringLiteral("Data/Tree/a.txt"), "changed\n");
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), homePath());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("script"),
                {QStringLiteral("-qec"), QStringLiteral("'%1' restore '%2'").arg(QStringLiteral(KASTELL), name),
                 QStringLiteral("/dev/null")});
        ASSERT_TRUE(p.waitForStarted());
        // The answer may be sent before the question appears. It waits in the input until the
        // program reads it.
        p.write(c.typed);
        const Run run = finish(p);
        EXPECT_EQ(run.rc, c.rc) << run.out.toStdString();
        // The question shows up in the standard output of script, which passes on whatever the
        // program writes to its terminal.
        EXPECT_TRUE(run.out.contains(QLatin1String("Would you like to continue?"))) << run.out.toStdString();
        EXPECT_EQ(readFile(homePath(QStringLiteral("Data/Tree/a.txt"))), QByteArray(c.content));
    }
}

}  // namespace
