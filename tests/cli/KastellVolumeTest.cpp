// kastell with real volumes, in a private mount namespace: a full build into
// a volume that fills up, a save into a full disk, and a scheduled backup
// that waits for its volume and is built once the volume is mounted.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <csignal>

#include "KastellTestBase.h"
#include "MountNamespace.h"
#include "core/CBackup.h"
#include "platform/CPath.h"

namespace {

class KastellVolumeTest : public KastellTestBase {
protected:
    void SetUp() override {
        KastellTestBase::SetUp();
        m_pNamespace = std::make_unique<CMountNamespace>();
        if (!m_pNamespace->whyNot().isEmpty())
            GTEST_SKIP() << m_pNamespace->whyNot().toStdString();
    }
    void TearDown() override {
        m_pNamespace.reset();
        KastellTestBase::TearDown();
    }

    // kastell inside the namespace.
    void startInside(QProcess& p, const QStringList& args, const QProcessEnvironment& extra = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), homePath());
        for (const QString& key : extra.keys())
            env.insert(key, extra.value(key));
        p.setProcessEnvironment(env);
        p.start(CMountNamespace::enter(), m_pNamespace->wrap(QStringLiteral(KASTELL), args));
        EXPECT_TRUE(p.waitForStarted());
    }
    Run inside(const QStringList& args) {
        QProcess p;
        startInside(p, args);
        p.closeWriteChannel();
        return finish(p);
    }

    // Bytes that do not compress.
    static QByteArray noise(int size) {
        QByteArray bytes(size, Qt::Uninitialized);
        quint32 x = 2463534242u;
        for (char& c : bytes) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            c = char(x);
        }
        return bytes;
    }

    // Every file of a folder as the namespace sees it, with its bytes.
    QMap<QString, QByteArray> filesInside(const QString& folder) const {
        QMap<QString, QByteArray> files;
        const QString outside = m_pNamespace->outside(folder);
        for (const QString& name : QDir(outside).entryList(QDir::Files | QDir::Hidden))
            files.insert(name, readFile(outside + QLatin1Char('/') + name));
        return files;
    }

    std::unique_ptr<CMountNamespace> m_pNamespace;
};

// A full build into a volume that fills up made no archive: the build has
// failed, the cut-off file is gone, nothing is recorded, and the full
// archive made before it is still there (retention never saw the new one).
TEST_F(KastellVolumeTest, AFullVolumeMakesNoArchiveAndKeepsTheLastGoodOne) {
    ASSERT_TRUE(m_pNamespace->mountVolume(QStringLiteral("Vol"), 2048)) << m_pNamespace->lastError().toStdString();
    const Run made = kastell({QStringLiteral("new"), makeTree()});
    ASSERT_EQ(made.rc, 0);
    const QString name = made.out.trimmed();
    const Run set = inside({QStringLiteral("set"), name, QStringLiteral("--dest"), QStringLiteral("/mnt/Vol/Backups"),
                            QStringLiteral("--device"), QStringLiteral("volume"), QStringLiteral("--device-name"),
                            QStringLiteral("Vol")});
    ASSERT_EQ(set.rc, 0) << set.err.toStdString();
    const Run first = inside({QStringLiteral("build"), name});
    ASSERT_EQ(first.rc, 0) << first.err.toStdString();
    const QString folder = QStringLiteral("/mnt/Vol/Backups/") + name;
    const QMap<QString, QByteArray> good = filesInside(folder);
    ASSERT_EQ(good.size(), 3);  // the archive, the info file and the checksum file beside it
    const QStringList shownBefore = kastell({QStringLiteral("show"), name}).lines();

    // The backup grows past the volume.
    writeFile(QStringLiteral("Data/Tree/noise.bin"), noise(3 * 1024 * 1024));
    nextSecond();
    const Run full = inside({QStringLiteral("build"), name});
    EXPECT_EQ(full.rc, 2) << full.err.toStdString();
    EXPECT_TRUE(full.err.contains(QLatin1String("has failed"))) << full.err.toStdString();
    EXPECT_FALSE(full.err.contains(QLatin1String("completed with warnings"))) << full.err.toStdString();
    EXPECT_FALSE(full.err.contains(QLatin1String("has succeeded"))) << full.err.toStdString();
    EXPECT_EQ(filesInside(folder), good);
    EXPECT_EQ(kastell({QStringLiteral("show"), name}).lines(), shownBefore);
    const Run archives = inside({QStringLiteral("archives"), name});
    ASSERT_EQ(archives.lines().size(), 1) << archives.out.toStdString();
    EXPECT_FALSE(archives.out.contains(QLatin1String("missing")));
}

// A save that fails on a full disk leaves the previous info file as it was
// and is reported: kastell exits 2.
TEST_F(KastellVolumeTest, ASaveOnAFullDiskKeepsThePreviousInfoFile) {
    const QString name = newBackup();
    const QString infoFile = backupsFolder() + QLatin1Char('/') + name + QStringLiteral(".bif");
    const QByteArray before = readFile(infoFile);
    ASSERT_FALSE(before.isEmpty());
    QFile::copy(infoFile, homePath(QStringLiteral("saved.bif")));
    // In the namespace the backups folder is a small disk that is full.
    ASSERT_TRUE(
        m_pNamespace->run({QStringLiteral("mount"), QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                           QStringLiteral("size=16k"), QStringLiteral("vk-full"), backupsFolder()}))
        << m_pNamespace->lastError().toStdString();
    ASSERT_TRUE(m_pNamespace->run({QStringLiteral("cp"), homePath(QStringLiteral("saved.bif")), infoFile}));
    m_pNamespace->run({QStringLiteral("dd"), QStringLiteral("if=/dev/zero"),
                       QStringLiteral("of=") + backupsFolder() + QStringLiteral("/filler"), QStringLiteral("bs=1k")});

    const Run run = inside({QStringLiteral("set"), name, QStringLiteral("--compression"), QStringLiteral("off")});
    EXPECT_EQ(run.rc, 2);
    EXPECT_TRUE(run.err.contains(QStringLiteral("Can't write backup info file \"%1.bif\" properly").arg(name)))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("kastell: the info file of \"%1\" could not be written.").arg(name)));
    const QMap<QString, QByteArray> left = filesInside(backupsFolder());
    EXPECT_EQ(left.value(name + QStringLiteral(".bif")), before);
    EXPECT_EQ(QStringList(left.keys()), (QStringList{name + QStringLiteral(".bif"), QStringLiteral("filler")}));
    // The status line is in the session log too.
    const QDir logs(homePath(QStringLiteral("Library/Application Support/Velmora Kastell/Logs")));
    QByteArray logged;
    for (const QString& log : logs.entryList(QDir::Files))
        logged += readFile(logs.filePath(log));
    EXPECT_TRUE(logged.contains(QStringLiteral("Can't write backup info file \"%1.bif\" properly").arg(name).toUtf8()));
}

// A scheduled backup whose volume is not mounted waits quietly: no question,
// no "Failed to start" at every tick, one line when it begins to wait. When
// the volume is mounted the mount watch of `kastell schedule` builds it at
// once (the next tick is minutes away).
TEST_F(KastellVolumeTest, AScheduledBackupWaitsForItsVolumeAndIsBuiltWhenItIsMounted) {
    writeFile(QStringLiteral("src/file.txt"), "scheduled");
    {
        CObjPointer<CBackup> b(new CBackup(QStringLiteral("Away")));
        b->setLocationDevice(QStringLiteral("Vol"), devLocalVolume);
        b->setDestPath(QStringLiteral("/mnt/Vol/Backups"));
        b->addItemFromDisk(homePath(QStringLiteral("src")));
        b->m_bScheduled = true;
        b->m_nIntervalType = intervalDaily;
        b->setLastBuiltDate(QDateTime::currentDateTime().addSecs(-2 * 86400));
        ASSERT_TRUE(b->save());
        b->removeAllItems();
    }
    // Ticks every 100 ms: once the first tick has said it, ten more ticks
    // (no tick shows itself, so this is a time) still leave one line.
    {
        QProcessEnvironment env;
        env.insert(QStringLiteral("VK_SCHEDULE_TICK_MS"), QStringLiteral("100"));
        QProcess p;
        startInside(p, {QStringLiteral("schedule")}, env);
        QByteArray said;
        QElapsedTimer clock;
        clock.start();
        while (!said.contains("waits for its volume") && clock.elapsed() < 20000 && p.state() == QProcess::Running) {
            p.waitForReadyRead(100);
            said += p.readAllStandardError();
        }
        EXPECT_TRUE(said.contains("waits for its volume")) << said.toStdString();
        clock.restart();
        while (clock.elapsed() < 1000 && p.state() == QProcess::Running) {
            p.waitForReadyRead(100);
            said += p.readAllStandardError();
        }
        ::kill(pid_t(p.processId()), SIGTERM);
        const Run run = finish(p);
        const QString err = QString::fromUtf8(said) + run.err;
        EXPECT_EQ(run.rc, 143) << err.toStdString();
        EXPECT_EQ(err.count(QLatin1String("Backup \"Away\" waits for its volume \"Vol\" to be mounted.")), 1)
            << err.toStdString();
        EXPECT_FALSE(err.contains(QLatin1String("has not mounted"))) << err.toStdString();
        EXPECT_FALSE(err.contains(QLatin1String("Failed to start"))) << err.toStdString();
        EXPECT_FALSE(err.contains(QLatin1String("answered"))) << err.toStdString();
    }

    QProcessEnvironment env;
    env.insert(QStringLiteral("VK_SCHEDULE_TICK_MS"), QStringLiteral("600000"));
    QProcess p;
    startInside(p, {QStringLiteral("schedule")}, env);
    QElapsedTimer clock;
    clock.start();
    QByteArray err;
    while (!err.contains("waits for its volume") && clock.elapsed() < 20000) {
        p.waitForReadyRead(100);
        err += p.readAllStandardError();
    }
    ASSERT_TRUE(err.contains("waits for its volume")) << err.toStdString();
    ASSERT_TRUE(m_pNamespace->mountVolume(QStringLiteral("Vol"), 4096)) << m_pNamespace->lastError().toStdString();
    const QString folder = m_pNamespace->outside(QStringLiteral("/mnt/Vol/Backups/Away"));
    clock.restart();
    while (!err.contains("has succeeded") && clock.elapsed() < 30000) {
        p.waitForReadyRead(100);
        err += p.readAllStandardError();
    }
    EXPECT_TRUE(err.contains("has succeeded")) << err.toStdString();
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral("full*n.tgz")}, QDir::Files).size(), 1) << err.toStdString();
    // The build is saved, so the next start does not build it again.
    const QByteArray saved = readFile(backupsFolder() + QStringLiteral("/Away.bif"));
    clock.restart();
    while (readFile(backupsFolder() + QStringLiteral("/Away.bif")) == saved && clock.elapsed() < 10000)
        QThread::msleep(50);
    ::kill(pid_t(p.processId()), SIGTERM);
    const Run run = finish(p);
    EXPECT_EQ(run.rc, 143);
    const QStringList shown = kastell({QStringLiteral("show"), QStringLiteral("Away")}).lines();
    EXPECT_EQ(shown.filter(QRegularExpression(QStringLiteral("^archive: full\\d{14}n\\.tgz$"))).size(), 1)
        << shown.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
