#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <csignal>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "DiscTestSupport.h"
#include "KastellTestBase.h"
#include "Processes.h"
#include "core/CBackupLock.h"

namespace {

// Counts the times a file is opened from now on (inotify). A program that
// waits for a backup's lock opens the lock file at every try: two opens
// mean it found the lock held and tried again, so it waits.
class COpenCounter {
public:
    explicit COpenCounter(const QString& path) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (m_fd >= 0 && ::inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN) < 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~COpenCounter() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    COpenCounter(const COpenCounter&) = delete;
    COpenCounter& operator=(const COpenCounter&) = delete;

    // True once the file has been opened count times; false after the deadline.
    bool waitForOpens(int count, int deadlineMs = 20000) {
        QElapsedTimer clock;
        clock.start();
        while (m_fd >= 0 && m_iOpens < count && clock.elapsed() < deadlineMs) {
            pollfd ready{m_fd, POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0)
                continue;
            alignas(inotify_event) char buffer[4096];
            const ssize_t size = ::read(m_fd, buffer, sizeof buffer);
            for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= size;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->mask & IN_OPEN)
                    ++m_iOpens;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return m_iOpens >= count;
    }

private:
    int m_fd;
    int m_iOpens = 0;
};

// The process id of the child of parent whose command is name, or 0.
qint64 childNamed(qint64 parent, const QByteArray& name) {
    for (const qint64 pid : processIds()) {
        qint64 parentOf = 0;
        QByteArray command;
        if (processParent(pid, &parentOf, &command) && parentOf == parent && command == name)
            return pid;
    }
    return 0;
}

// A build that keeps tar busy: a large file of zeros takes long to
// compress. Its zeros are written, not left as holes: tar stores the holes
// of a sparse file as a map, in no time.
class KastellTerminateTest : public KastellTestBase {
protected:
    QString busyBackup() {
        const QString name = newBackup();
        EXPECT_TRUE(writeZeros(homePath(QStringLiteral("Data/Tree/big.bin")), qint64(512) << 20));
        return name;
    }
    // The tar child of the running kastell, 0 when it never ran.
    static qint64 tarOf(const QProcess& p) {
        qint64 tar = 0;
        while (tar == 0 && p.state() == QProcess::Running) {
            tar = childNamed(p.processId(), "tar");
            if (tar == 0)
                QThread::msleep(5);
        }
        return tar;
    }
    // Waits until tar has written part of the archive (under its temporary
    // name until it is whole); false when it never did.
    bool archiveBegun(const QProcess& p, const QString& name) const {
        while (begunArchives(name).isEmpty() && p.state() == QProcess::Running)
            QThread::msleep(5);
        return !begunArchives(name).isEmpty();
    }
    QStringList begunArchives(const QString& name) const {
        return archiveFiles(name) +
               QDir(archiveFolder(name)).entryList({QStringLiteral(".vk-build-*")}, QDir::Files | QDir::Hidden);
    }
};

TEST_F(KastellTerminateTest, ATarKilledFromOutsideIsReportedAndNotRecorded) {
    const QString name = busyBackup();
    QProcess p;
    start(p, {QStringLiteral("build"), name});
    const qint64 tar = tarOf(p);
    ASSERT_NE(tar, 0) << "tar never ran";
    // Killed once it has written part of the archive.
    ASSERT_TRUE(archiveBegun(p, name)) << "tar wrote no archive";
    ::kill(pid_t(tar), SIGTERM);
    const Run run = finish(p);
    EXPECT_NE(run.rc, 0);
    EXPECT_EQ(run.rc, 2);
    EXPECT_TRUE(run.err.contains(QLatin1String("Terminated"))) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(QLatin1String("has succeeded"))) << run.err.toStdString();
    // No archive is recorded, the cut-off one is gone, and the backup was
    // never built.
    EXPECT_TRUE(begunArchives(name).isEmpty()) << begunArchives(name).join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(kastell({QStringLiteral("archives"), name}).out.isEmpty());
    EXPECT_TRUE(kastell({QStringLiteral("show"), name}).lines().contains(QStringLiteral("last built: never")));
}

}  // namespace

namespace {

// The arguments of a running process (/proc/<pid>/cmdline).
QStringList commandLineOf(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList args;
    for (const QByteArray& arg : file.readAll().split('\0'))
        args.append(QString::fromUtf8(arg));
    return args;
}

// kastell killed by a signal in the middle of a build: the signal goes to its
// process group (as Ctrl+C and a closed terminal send it, tar included) or
// to kastell alone (kill PID).
struct SignalCase {
    int signo;
    bool toGroup;
    int status;
};

class KastellSignalTest : public KastellTerminateTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(KastellSignalTest, AStoppedBuildLeavesNoArchiveAndNoTemporaryFiles) {
    const SignalCase& c = GetParam();
    const QString name = busyBackup();
    QProcess p;
    // Its own process group, as a shell gives a command it starts.
    p.setChildProcessModifier([] { ::setpgid(0, 0); });
    start(p, {QStringLiteral("build"), name});
    const qint64 tar = tarOf(p);
    ASSERT_NE(tar, 0) << "tar never ran";
    // The names reach tar on its standard input ("-PT -"): no list file
    // is left to remove. A process takes its new name a moment before its
    // new arguments can be read.
    QStringList args = commandLineOf(tar);
    while (args.size() < 3 && p.state() == QProcess::Running) {
        QThread::msleep(5);
        args = commandLineOf(tar);
    }
    QStringList temporary;
    bool fromInput = false;
    for (qsizetype i = 0; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("-X") || args.at(i) == QLatin1String("-PT")) {
            if (args.at(i + 1) == QLatin1String("-"))
                fromInput = true;
            else
                temporary.append(args.at(i + 1));
        }
    }
    ASSERT_TRUE(fromInput) << args.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(temporary.isEmpty()) << args.join(QLatin1Char(' ')).toStdString();
    for (const QString& path : temporary)
        ASSERT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    ASSERT_TRUE(archiveBegun(p, name)) << "tar wrote no archive";

    const qint64 kastellPid = p.processId();
    ASSERT_EQ(::kill(pid_t(c.toGroup ? -kastellPid : kastellPid), c.signo), 0);
    const Run run = finish(p);
    EXPECT_EQ(run.rc, c.status) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QLatin1String("Terminated"))) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(QLatin1String("has succeeded"))) << run.err.toStdString();
    EXPECT_TRUE(begunArchives(name).isEmpty()) << begunArchives(name).join(QLatin1Char(' ')).toStdString();
    for (const QString& path : temporary)
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    // tar was stopped, not left writing on its own.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/proc/%1/cmdline").arg(tar)) &&
                 commandLineOf(tar).value(0).endsWith(QLatin1String("tar")));
    EXPECT_TRUE(kastell({QStringLiteral("show"), name}).lines().contains(QStringLiteral("last built: never")));
}

INSTANTIATE_TEST_SUITE_P(Signals, KastellSignalTest,
                         ::testing::Values(SignalCase{SIGINT, true, 130}, SignalCase{SIGTERM, false, 143},
                                           SignalCase{SIGHUP, true, 129}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) {
                             return std::string(info.param.signo == SIGINT    ? "SIGINT"
                                                : info.param.signo == SIGTERM ? "SIGTERM"
                                                                              : "SIGHUP") +
                                    (info.param.toGroup ? "ToTheGroup" : "ToKastell");
                         });

// kastell stopped while xorriso writes a disc image: the burn is cancelled
// as its Cancel button would, nothing half-written or temporary is left,
// and the backup keeps its place.
TEST_P(KastellSignalTest, AStoppedBurnLeavesNoImageAndNoDiscFolder) {
    const SignalCase& c = GetParam();
    // Uncompressed and incompressible: the build is quick and xorriso has
    // 100 MB to write, long enough to be caught at it.
    QByteArray blob(100 * 1000 * 1000, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(blob.data()), blob.size() / 4);
    writeFile(QStringLiteral("Data/Disc/blob.bin"), blob);
    const QString name = QStringLiteral("Disc %1").arg(c.signo);
    ASSERT_EQ(
        kastell({QStringLiteral("new"), QStringLiteral("--name"), name, homePath(QStringLiteral("Data/Disc"))}).rc, 0);
    ASSERT_EQ(kastell({QStringLiteral("set"), name, QStringLiteral("--device"), QStringLiteral("disc"),
                       QStringLiteral("--device-name"), QStringLiteral("Writer"), QStringLiteral("--compression"),
                       QStringLiteral("off")})
                  .rc,
              0);
    const QString image = homePath(QStringLiteral("Stopped.iso"));
    QProcess p;
    p.setChildProcessModifier([] { ::setpgid(0, 0); });
    start(p, {QStringLiteral("burn"), name, QStringLiteral("--image"), image, QStringLiteral("--capacity"),
              QStringLiteral("dvd")});
    // Caught once xorriso writes the image.
    qint64 xorriso = 0;
    while (p.state() == QProcess::Running && (xorriso == 0 || QFileInfo(image).size() == 0)) {
        const qint64 child = childNamed(p.processId(), "xorriso");
        if (child != 0 && commandLineOf(child).contains(QStringLiteral("-commit")))
            xorriso = child;
        QThread::msleep(2);
    }
    ASSERT_NE(xorriso, 0) << "xorriso never wrote the image";
    ASSERT_EQ(::kill(pid_t(c.toGroup ? -p.processId() : p.processId()), c.signo), 0);
    const Run run = finish(p);
    EXPECT_EQ(run.rc, c.status) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QLatin1String("Burning failed"))) << run.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(image));
    EXPECT_TRUE(discBuildFoldersOf({name}).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/proc/%1/cmdline").arg(xorriso)) &&
                 commandLineOf(xorriso).value(0).endsWith(QLatin1String("xorriso")));
    EXPECT_TRUE(kastell({QStringLiteral("show"), name}).out.contains(QStringLiteral("location: ")));
    for (const QString& line : kastell({QStringLiteral("show"), name}).lines())
        EXPECT_FALSE(line.contains(QLatin1String("/Volumes/Backup Disc"))) << line.toStdString();
}

// One task per backup across programs. Two builds of one backup at once:
// the second says the first is busy with it and fails, a third with --wait
// builds after it; every archive in the folder ends up recorded.
TEST_F(KastellTerminateTest, TwoBuildsOfOneBackupAtOnce) {
    const QString name = newBackup({QStringLiteral("--method"), QStringLiteral("versions")});
    QFile big(homePath(QStringLiteral("Data/Tree/big.bin")));
    // A few seconds of gzip: long enough to ask while it runs.
    ASSERT_TRUE(writeZeros(big.fileName(), qint64(256) << 20));
    QProcess first;
    start(first, {QStringLiteral("build"), name});
    ASSERT_NE(tarOf(first), 0) << "tar never ran";

    const Run busy = kastell({QStringLiteral("build"), name});
    EXPECT_EQ(busy.rc, 2);
    EXPECT_TRUE(busy.err.contains(
        QStringLiteral("Backup \"%1\" is busy in another program (process %2)").arg(name).arg(first.processId())))
        << busy.err.toStdString();

    COpenCounter tries(CBackupLock::lockPath(name));
    QProcess waiting;
    start(waiting, {QStringLiteral("build"), name, QStringLiteral("--wait")});
    // tar, having opened the large file, reads on; the waiting build no
    // longer finds it and ends sooner.
    ASSERT_TRUE(QFile::remove(big.fileName()));
    EXPECT_TRUE(tries.waitForOpens(2)) << "the waiting build never tried the lock again";
    EXPECT_EQ(first.state(), QProcess::Running) << "the first build ended too soon to show the wait";
    EXPECT_EQ(waiting.state(), QProcess::Running);
    const Run one = finish(first);
    const Run two = finish(waiting);
    EXPECT_LE(one.rc, 1) << one.err.toStdString();
    EXPECT_EQ(two.rc, 0) << two.err.toStdString();

    const QStringList files = archiveFiles(name);
    ASSERT_EQ(files.size(), 2) << files.join(QLatin1Char(' ')).toStdString();
    const QString listed = kastell({QStringLiteral("archives"), name}).out;
    for (const QString& file : files)
        EXPECT_TRUE(listed.contains(file)) << file.toStdString() << " not in " << listed.toStdString();
}

// A build killed outright (SIGKILL) leaves its lock file, which does not
// block the next build.
TEST_F(KastellTerminateTest, ALockLeftByAKilledBuildDoesNotBlock) {
    const QString name = busyBackup();
    QProcess p;
    start(p, {QStringLiteral("build"), name});
    const qint64 tar = tarOf(p);
    ASSERT_NE(tar, 0) << "tar never ran";
    EXPECT_EQ(CBackupLock::otherHolder(name), p.processId());
    ::kill(pid_t(p.processId()), SIGKILL);
    ::kill(pid_t(tar), SIGKILL);
    finish(p);
    ASSERT_TRUE(QFileInfo::exists(CBackupLock::lockPath(name)));
    EXPECT_EQ(CBackupLock::otherHolder(name), 0);
    ASSERT_TRUE(QFile::remove(homePath(QStringLiteral("Data/Tree/big.bin"))));
    const Run next = kastell({QStringLiteral("build"), name});
    EXPECT_EQ(next.rc, 0) << next.err.toStdString();
}

// Every command that runs tar on a backup waits for it while another
// program (here the test itself) holds it.
TEST_F(KastellTerminateTest, EveryTarCommandTakesTheBackupsLock) {
    const QString name = newBackup();
    ASSERT_TRUE(CBackupLock::acquire(name));
    const QString busy =
        QStringLiteral("Backup \"%1\" is busy in another program (process %2)").arg(name).arg(::getpid());
    const QList<QStringList> commands = {
        {QStringLiteral("build"), name},
        {QStringLiteral("restore"), name, QStringLiteral("--yes")},
        {QStringLiteral("contents"), name},
    };
    for (const QStringList& command : commands) {
        const Run run = kastell(command);
        EXPECT_EQ(run.rc, 2) << command.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(run.err.contains(busy)) << run.err.toStdString();
    }
    EXPECT_TRUE(archiveFiles(name).isEmpty());
    // Options and the items stay open to change meanwhile.
    EXPECT_EQ(kastell({QStringLiteral("set"), name, QStringLiteral("--method"), QStringLiteral("versions")}).rc, 0);

    COpenCounter tries(CBackupLock::lockPath(name));
    QProcess waiting;
    start(waiting, {QStringLiteral("build"), name, QStringLiteral("--wait")});
    EXPECT_TRUE(tries.waitForOpens(2)) << "the waiting build never tried the lock again";
    EXPECT_EQ(waiting.state(), QProcess::Running);
    EXPECT_TRUE(archiveFiles(name).isEmpty());
    CBackupLock::release(name);
    const Run built = finish(waiting);
    EXPECT_EQ(built.rc, 0) << built.err.toStdString();
    ASSERT_EQ(archiveFiles(name).size(), 1);
    EXPECT_TRUE(archiveFiles(name).first().startsWith(QLatin1String("vers")));
}

}  // namespace
