// kastell killed outright (SIGKILL: a crash, a power cut, the session
// ending) at every file-system step of the end of a build, and in the middle
// of one; and a build whose info file beside the archives cannot be written.
// Each time the user keeps a way back to their files, and the next build
// cleans up after the killed one.
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <csignal>
#include <sys/statvfs.h>

#include "KastellTestBase.h"
#include "MountNamespace.h"
#include "Processes.h"

namespace {

// The files of a tree below root, by relative path, with their bytes.
QMap<QString, QByteArray> treeFiles(const QString& root) {
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            files.insert(QDir(root).relativeFilePath(path), file.readAll());
    }
    return files;
}

// Copies a folder tree (plain files and folders).
bool copyTree(const QString& from, const QString& to) {
    if (!QDir().mkpath(to))
        return false;
    for (const QFileInfo& entry :
         QDir(from).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = to + QLatin1Char('/') + entry.fileName();
        if (entry.isDir() ? !copyTree(entry.filePath(), target) : !QFile::copy(entry.filePath(), target))
            return false;
    }
    return true;
}

// A process of this machine that runs and is not a zombie.
bool isAlive(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && close + 2 < line.size() && line.at(close + 2) != 'Z';
}

// The processes pid started, and theirs.
QList<qint64> descendantsOf(qint64 pid) {
    QList<qint64> found;
    QList<qint64> parents{pid};
    while (!parents.isEmpty()) {
        const qint64 parent = parents.takeFirst();
        for (const qint64 candidate : processIds()) {
            qint64 of = 0;
            if (processParent(candidate, &of) && of == parent) {
                found.append(candidate);
                parents.append(candidate);
            }
        }
    }
    return found;
}

// One file-system step of a build: the n-th call of a system call.
struct Step {
    QString syscall;
    int ordinal = 0;
    QString line;  // as strace showed it
};

class KastellCrashTest : public KastellTestBase {
protected:
    QString listFolder() const {
        return homePath(QStringLiteral("Library/Application Support/Velmora Kastell/Temporary Items"));
    }
    QStringList leftLists() const { return QDir(listFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System); }
    // The recorded archives of the backup (kastell archives).
    QStringList recorded(const QString& name) {
        QStringList names;
        const Run run = kastell({QStringLiteral("archives"), name});
        EXPECT_EQ(run.rc, 0) << run.err.toStdString();
        for (const QString& line : run.lines())
            names.append(line.section(QLatin1Char('\t'), 0, 0));
        return names;
    }
    // The backup's folder holds its recorded archives and its info file,
    // nothing else; the backups folder its info file; no list is left.
    void expectNoLeftover(const QString& name) {
        QStringList expected = recorded(name);
        // The seals of the recorded archives, for sha256sum -c.
        if (!expected.isEmpty())
            expected.append(QStringLiteral("SHA256SUMS"));
        expected.append(name + QStringLiteral(".bif"));
        expected.sort();
        const QStringList present =
            QDir(archiveFolder(name))
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        EXPECT_EQ(present, expected);
        EXPECT_EQ(
            QDir(backupsFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList{name + QStringLiteral(".bif")});
        EXPECT_TRUE(leftLists().isEmpty()) << leftLists().join(QLatin1Char(' ')).toStdString();
    }
    // kastell under strace, in its own process group.
    Run traced(const QStringList& straceArgs, const QStringList& args) {
        QProcess p;
        p.setChildProcessModifier([] { ::setpgid(0, 0); });
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), homePath());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("strace"),
                QStringList{QStringLiteral("-qq")} + straceArgs + QStringList{QStringLiteral(KASTELL)} + args);
        EXPECT_TRUE(p.waitForStarted());
        p.closeWriteChannel();
        return finish(p);
    }
};

// The calls that change what is on disk, and fsync, which orders them.
const QString kSteps = QStringLiteral("rename,renameat,renameat2,unlink,unlinkat,fsync,fdatasync");

TEST_F(KastellCrashTest, AKillAtEveryStepOfTheEndOfAFullBuildLeavesTheOldOrTheNewStateRestorable) {
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty())
        GTEST_SKIP() << "strace is not installed";
    const QString name = newBackup({QStringLiteral("--compression"), QStringLiteral("off")});
    ASSERT_EQ(kastell({QStringLiteral("build"), name}).rc, 0);
    const QMap<QString, QByteArray> oldTree = treeFiles(homePath(QStringLiteral("Data")));
    writeFile(QStringLiteral("Data/Tree/a.txt"), "changed\n");
    writeFile(QStringLiteral("Data/Tree/sub/c.txt"), "gamma\n");
    const QMap<QString, QByteArray> newTree = treeFiles(homePath(QStringLiteral("Data")));
    nextSecond();
    const QString saved = homePath(QStringLiteral("saved"));
    ASSERT_TRUE(copyTree(homePath(QStringLiteral("Out")), saved + QStringLiteral("/Out")));
    ASSERT_TRUE(copyTree(homePath(QStringLiteral("Library")), saved + QStringLiteral("/Library")));
    auto restoreSaved = [&] {
        for (const QString& folder : {QStringLiteral("Out"), QStringLiteral("Library")}) {
            QDir(homePath(folder)).removeRecursively();
            ASSERT_TRUE(copyTree(saved + QLatin1Char('/') + folder, homePath(folder)));
        }
    };

    // Which steps a build takes on the backup's files: traced once.
    const QString trace = homePath(QStringLiteral("trace.txt"));
    const Run dry = traced(
        {QStringLiteral("-y"), QStringLiteral("-o"), trace, QStringLiteral("-e"), QStringLiteral("trace=") + kSteps},
        {QStringLiteral("build"), name});
    ASSERT_EQ(dry.rc, 0) << dry.err.toStdString();
    QList<Step> steps;
    QMap<QString, int> seen;
    static const QRegularExpression call(QStringLiteral("^([a-z0-9]+)\\("));
    for (const QString& line : QString::fromUtf8(readFile(trace)).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = call.match(line);
        if (!match.hasMatch())
            continue;
        const int ordinal = ++seen[match.captured(1)];
        // What others can see changes with a rename or a deletion that
        // happens: a kill before each of them, on the backup's files.
        if ((line.contains(archiveFolder(name)) || line.contains(backupsFolder())) &&
            line.endsWith(QLatin1String(" = 0")) && !match.captured(1).startsWith(QLatin1String("fs")) &&
            !match.captured(1).startsWith(QLatin1String("fd")))
            steps.append({match.captured(1), ordinal, line});
    }
    // The archive's rename, both info files' renames, the retention.
    ASSERT_GE(steps.size(), 5) << readFile(trace).toStdString();
    int oldStates = 0;
    int newStates = 0;

    for (const Step& step : steps) {
        SCOPED_TRACE(step.line.toStdString());
        restoreSaved();
        const Run killed = traced({QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-e"),
                                   QStringLiteral("inject=%1:signal=KILL:when=%2").arg(step.syscall).arg(step.ordinal)},
                                  {QStringLiteral("build"), name});
        EXPECT_NE(killed.rc, 0) << "not killed: " << killed.err.toStdString();

        // The old state or the new one, exactly.
        const QString target = homePath(QStringLiteral("restored-%1-%2").arg(step.syscall).arg(step.ordinal));
        ASSERT_TRUE(QDir().mkpath(target));
        const Run restored = kastell({QStringLiteral("restore"), name, QStringLiteral("--to"), target});
        EXPECT_EQ(restored.rc, 0) << restored.err.toStdString();
        const QMap<QString, QByteArray> got = treeFiles(target);
        EXPECT_TRUE(got == oldTree || got == newTree) << QStringList(got.keys()).join(QLatin1Char(' ')).toStdString();
        oldStates += got == oldTree ? 1 : 0;
        newStates += got == newTree ? 1 : 0;
        QDir(target).removeRecursively();

        // The next build succeeds, and only what is recorded is left.
        const Run next = kastell({QStringLiteral("build"), name});
        EXPECT_EQ(next.rc, 0) << next.err.toStdString();
        expectNoLeftover(name);
        EXPECT_EQ(archiveFiles(name).size(), 1u) << archiveFiles(name).join(QLatin1Char(' ')).toStdString();
    }
    // The kills fell on both sides of the moment the new archive is recorded.
    EXPECT_GT(oldStates, 0);
    EXPECT_GT(newStates, 0);
}

// kastell killed while tar writes: tar and its compressor end with it, the
// cut-off archive never had an archive's name, the next program removes the
// killed one's lists and the next build what it left in the backup's folder.
TEST_F(KastellCrashTest, AKillInTheMiddleOfABuildLeavesNoTarAndTheNextBuildCleansUp) {
    const QString name = newBackup();
    ASSERT_EQ(kastell({QStringLiteral("build"), name}).rc, 0);
    ASSERT_TRUE(writeZeros(homePath(QStringLiteral("Data/Tree/big.bin")), qint64(512) << 20));
    nextSecond();

    QProcess p;
    p.setChildProcessModifier([] { ::setpgid(0, 0); });
    start(p, {QStringLiteral("build"), name});
    // tar, its compressor, and the archive begun under its temporary name.
    QList<qint64> children;
    QStringList begun;
    QElapsedTimer clock;
    clock.start();
    while (p.state() == QProcess::Running && clock.elapsed() < 30000 && (children.size() < 2 || begun.isEmpty())) {
        children = descendantsOf(p.processId());
        begun = QDir(archiveFolder(name)).entryList({QStringLiteral(".vk-build-*")}, QDir::Files | QDir::Hidden);
        QThread::msleep(5);
    }
    ASSERT_GE(children.size(), 2) << "tar and its compressor never ran";
    ASSERT_FALSE(begun.isEmpty()) << "tar wrote no archive";
    EXPECT_EQ(archiveFiles(name).size(), 1u) << "the new archive shows under an archive's name";
    // The names reach tar on its standard input: no list file is written.
    EXPECT_TRUE(leftLists().isEmpty()) << leftLists().join(QLatin1Char(' ')).toStdString();

    ASSERT_EQ(::kill(pid_t(p.processId()), SIGKILL), 0);
    finish(p);
    clock.restart();
    auto running = [&] {
        return std::count_if(children.begin(), children.end(), [](qint64 pid) { return isAlive(pid); });
    };
    while (running() > 0 && clock.elapsed() < 20000)
        QThread::msleep(5);
    EXPECT_EQ(running(), 0) << "tar or its compressor outlived kastell";
    // Nothing was recorded.
    const QStringList before = recorded(name);
    EXPECT_EQ(before.size(), 1);
    // That program's start removed the lists of the killed one.
    EXPECT_TRUE(leftLists().isEmpty()) << leftLists().join(QLatin1Char(' ')).toStdString();

    ASSERT_TRUE(QFile::remove(homePath(QStringLiteral("Data/Tree/big.bin"))));
    const Run next = kastell({QStringLiteral("build"), name});
    EXPECT_EQ(next.rc, 0) << next.err.toStdString();
    expectNoLeftover(name);
}

// In a private mount namespace (root): the backup's volume is full once the
// new archive is written, so the info file beside it cannot be written. The
// build ends with warnings and says which copy is stale; the copy in the
// backups folder records the new archive.
TEST_F(KastellCrashTest, AnInfoFileThatCannotBeWrittenBesideTheArchivesEndsWithWarnings) {
    CMountNamespace space;
    if (!space.whyNot().isEmpty())
        GTEST_SKIP() << space.whyNot().toStdString();
    ASSERT_TRUE(space.mountVolume(QStringLiteral("Vol"), 1024)) << space.lastError().toStdString();
    auto inside = [&](const QStringList& args) {
        return runVia(CMountNamespace::enter(), space.wrap(QStringLiteral(KASTELL), args));
    };
    const Run made = kastell({QStringLiteral("new"), makeTree()});
    ASSERT_EQ(made.rc, 0);
    const QString name = made.out.trimmed();
    const Run set = inside({QStringLiteral("set"), name, QStringLiteral("--dest"), QStringLiteral("/mnt/Vol/Backups"),
                            QStringLiteral("--device"), QStringLiteral("volume"), QStringLiteral("--device-name"),
                            QStringLiteral("Vol"), QStringLiteral("--method"), QStringLiteral("versions"),
                            QStringLiteral("--compression"), QStringLiteral("off")});
    ASSERT_EQ(set.rc, 0) << set.err.toStdString();
    const Run first = inside({QStringLiteral("build"), name});
    ASSERT_EQ(first.rc, 0) << first.err.toStdString();
    const QString folder = space.outside(QStringLiteral("/mnt/Vol/Backups/") + name);
    const QStringList archives = QDir(folder).entryList({QStringLiteral("vers*")}, QDir::Files);
    ASSERT_EQ(archives.size(), 1);
    const QString besidePath = folder + QLatin1Char('/') + name + QStringLiteral(".bif");
    const QByteArray beside = readFile(besidePath);
    ASSERT_FALSE(beside.isEmpty());

    // The next archive has the same size: the volume keeps room for it alone.
    const qint64 archiveBytes = QFileInfo(folder + QLatin1Char('/') + archives.first()).size();
    struct statvfs volume {};
    ASSERT_EQ(::statvfs(QFile::encodeName(folder).constData(), &volume), 0);
    const qint64 block = qint64(volume.f_bsize);
    const qint64 filler = qint64(volume.f_bavail) * block - (archiveBytes + block - 1) / block * block;
    ASSERT_GT(filler, 0);
    QFile fill(space.outside(QStringLiteral("/mnt/Vol/filler")));
    ASSERT_TRUE(fill.open(QIODevice::WriteOnly));
    ASSERT_EQ(fill.write(QByteArray(int(filler), 'f')), filler);
    fill.close();
    nextSecond();

    const Run run = inside({QStringLiteral("build"), name});
    EXPECT_EQ(run.rc, 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("Can't write backup info file \"%1.bif\" properly").arg(name)))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QLatin1String("completed with warnings"))) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(QLatin1String("has succeeded"))) << run.err.toStdString();
    const QString stale =
        QStringLiteral("The info file \"/mnt/Vol/Backups/%1/%1.bif\" beside the archives is stale").arg(name);
    EXPECT_TRUE(run.err.contains(stale)) << run.err.toStdString();
    // The old copy beside the archives is whole; the backups folder's copy
    // records both archives, which are there.
    EXPECT_EQ(readFile(besidePath), beside);
    const Run listed = inside({QStringLiteral("archives"), name});
    EXPECT_EQ(listed.lines().size(), 2) << listed.out.toStdString();
    EXPECT_FALSE(listed.out.contains(QLatin1String("missing"))) << listed.out.toStdString();
}

}  // namespace
