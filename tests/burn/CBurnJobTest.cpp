// The burn job over the real xorriso, with disc image files as discs.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <gtest/gtest.h>

#include "BurnTestSupport.h"
#include "DiscTestSupport.h"
#include "EventLoopWait.h"
#include "QtPrinters.h"
#include "platform/CHomeFolder.h"
#include "platform/CPath.h"
#include "registry/CBackupContainer.h"

namespace {

using Op = IBurnPanels::Operation;

// Whether a process has path open (xorriso reading a source file).
bool isOpenByAProcess(const QString& path) {
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs);
    for (const QString& pid : processes) {
        const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
        for (const QString& fd : QDir(fds).entryList(QDir::Files | QDir::System)) {
            if (QFileInfo(fds + QLatin1Char('/') + fd).symLinkTarget() == path)
                return true;
        }
    }
    return false;
}

class BurnJobTest : public BurnTest {
protected:
    CBackupContainer& registry = CBackupContainer::m_globalBackupContainer;

    CBurnTarget image(const QString& name, quint64 capacity) const {
        return CBurnTarget::image(QDir(imageFolder()).filePath(name), capacity);
    }
    // Every backup points at the burned disc (or not) and its temporary
    // build folder is gone.
    void expectEnded(const QList<CBuilt>& built) {
        EXPECT_EQ(registry.m_nProcessingMode, 0);
        EXPECT_TRUE(registry.m_aBurnBackups.empty());
        for (const CBuilt& b : built) {
            EXPECT_FALSE(QFileInfo::exists(b.scratch)) << b.scratch.toStdString();
            EXPECT_TRUE(b.backup->m_sSelectedArchive.isEmpty());
        }
    }
    QStringList status() const { return m_status.statusTexts(); }
    // The result line of an image written to path.
    static QString writtenText(const QString& path) {
        return QStringLiteral("Disc image written to ") + CHomeFolder::abbreviated(path);
    }
    // The job's end reached the status receiver once, as this value.
    void expectOutcome(CTaskOutcome::Kind kind) {
        EXPECT_EQ(m_status.m_aOutcomes, (QList<CTaskOutcome>{{CTaskOutcome::opBurn, kind}}));
    }
};

TEST_F(BurnJobTest, TwoDiscsOfImagesHoldEveryFileOnce) {
    // Three backups of 400 kB on discs of 1536 KiB. Less than the disc
    // less 4096 bytes in all, so a packing that trusts that reserve puts
    // everything on one disc, whose image (with the Joliet and HFS+ trees)
    // does not fit: the last archive moves to a second disc.
    const QList<CBuilt> built = {addBuiltDiscBackup(QStringLiteral("Alpha"), {400000}),
                                 addBuiltDiscBackup(QStringLiteral("Bravo"), {400000}),
                                 addBuiltDiscBackup(QStringLiteral("Charlie"), {400000})};
    const quint64 capacity = 1536 * 1024;
    qint64 total = 0;
    QMap<QString, QByteArray> expected;
    for (const CBuilt& b : built) {
        for (auto it = b.files.begin(); it != b.files.end(); ++it) {
            total += it.value().size();
            expected.insert(it.key(), it.value());
        }
    }
    ASSERT_LT(quint64(total), capacity - 4096);

    CBurnJob job(m_panels);
    m_panels.planSetup(image(QStringLiteral("Week.iso"), capacity));
    m_panels.planSetup(image(QStringLiteral("Week.iso"), capacity));
    ASSERT_TRUE(runJob(job));

    EXPECT_EQ(job.outcome(), CBurnJob::outcomeSucceeded);
    expectOutcome(CTaskOutcome::succeeded);
    EXPECT_EQ(m_panels.m_aSetups, (QList<int>{1, 2}));
    EXPECT_EQ(m_panels.m_aOperations, (QList<Op>{Op::operationBurn, Op::operationBurn}));
    EXPECT_EQ(m_panels.m_iProgressEnds, 2);
    const QString first = QDir(imageFolder()).filePath(QStringLiteral("Week-1.iso"));
    const QString second = QDir(imageFolder()).filePath(QStringLiteral("Week-2.iso"));
    // Each result names the image it wrote.
    EXPECT_EQ(status(), (QStringList{writtenText(first), writtenText(second)}));
    for (const auto& line : m_status.m_aStatus)
        EXPECT_TRUE(line.flag);  // logged
    EXPECT_EQ(job.writtenDevices(), (QStringList{QStringLiteral("stdio:") + first, QStringLiteral("stdio:") + second}));
    EXPECT_FALSE(QFileInfo::exists(QDir(imageFolder()).filePath(QStringLiteral("Week.iso"))));

    QMap<QString, QByteArray> found;
    for (const QString& iso : {first, second}) {
        SCOPED_TRACE(iso.toStdString());
        EXPECT_LE(quint64(QFileInfo(iso).size()), capacity);
        EXPECT_EQ(backupDiscProblems(readIso(iso)), QString());
        const QMap<QString, QByteArray> contents = isoContents(iso);
        for (auto it = contents.begin(); it != contents.end(); ++it) {
            EXPECT_FALSE(found.contains(it.key())) << it.key().toStdString() << " is on two discs";
            found.insert(it.key(), it.value());
        }
    }
    EXPECT_EQ(found, expected);
    // Each backup's info file is on the disc that holds its first archive.
    EXPECT_TRUE(isoContents(second).contains(QStringLiteral("Charlie/full20240101120000n.tgz")));
    EXPECT_TRUE(isoContents(first).contains(QStringLiteral("Charlie/Charlie.bif")));

    expectEnded(built);
    for (const CBuilt& b : built) {
        EXPECT_EQ(b.backup->m_sDestPath, QStringLiteral("/Volumes/Backup Disc"));
        EXPECT_EQ(b.backup->m_aArchiveNames.size(), 1u);
    }
}

TEST_F(BurnJobTest, CancellingTheSecondDiscEndsTheJob) {
    const QList<CBuilt> built = {addBuiltDiscBackup(QStringLiteral("Alpha"), {400000}),
                                 addBuiltDiscBackup(QStringLiteral("Bravo"), {400000, 400000})};
    CBurnJob job(m_panels);
    m_panels.planSetup(image(QStringLiteral("Two.iso"), 1024 * 1024));
    m_panels.planSetup(std::nullopt);
    ASSERT_TRUE(runJob(job));

    EXPECT_EQ(job.outcome(), CBurnJob::outcomeCancelled);
    expectOutcome(CTaskOutcome::terminated);
    EXPECT_EQ(m_panels.m_aSetups, (QList<int>{1, 2}));
    EXPECT_EQ(job.writtenDevices().size(), 1);
    ASSERT_EQ(job.writtenDevices().size(), 1);
    EXPECT_EQ(status(), QStringList{writtenText(job.writtenDevices().first().mid(6))});
    expectEnded(built);
    // Alpha is whole on the first disc; Bravo's second archive was never
    // burned: nothing points at it any more.
    EXPECT_EQ(built[0].backup->m_sDestPath, QStringLiteral("/Volumes/Backup Disc"));
    EXPECT_EQ(built[0].backup->m_aArchiveNames.size(), 1u);
    EXPECT_TRUE(built[1].backup->m_sDestPath.isEmpty());
    EXPECT_TRUE(built[1].backup->m_aArchiveNames.empty());
}

TEST_F(BurnJobTest, AFullTargetFailsTheBurnAndAsksForNoFurtherDisc) {
    const QList<CBuilt> built = {addBuiltDiscBackup(QStringLiteral("Alpha"), {100000})};
    CBurnJob job(m_panels);
    // A "disc" that takes no byte: every write ends with ENOSPC.
    m_panels.planSetup(CBurnTarget::image(QStringLiteral("/dev/full"), 1024 * 1024));
    ASSERT_TRUE(runJob(job));

    EXPECT_EQ(job.outcome(), CBurnJob::outcomeFailed);
    expectOutcome(CTaskOutcome::failed);
    EXPECT_EQ(m_panels.m_aSetups, QList<int>{1});
    ASSERT_EQ(status().size(), 1);
    EXPECT_TRUE(status().first().startsWith(QLatin1String("Burning failed: "))) << status().first().toStdString();
    EXPECT_TRUE(status().first().contains(QLatin1String("No space left on device"))) << status().first().toStdString();
    EXPECT_EQ(m_panels.m_iProgressEnds, 1);
    expectEnded(built);
    EXPECT_TRUE(built[0].backup->m_sDestPath.isEmpty());
    EXPECT_TRUE(built[0].backup->m_aArchiveNames.empty());
}

TEST_F(BurnJobTest, AWrittenImageIsErasedThenBurnedWithoutAnotherSetup) {
    const QString path = QDir(imageFolder()).filePath(QStringLiteral("Again.iso"));
    {
        const CBuilt old = addBuiltDiscBackup(QStringLiteral("Old"), {300000});
        CBurnJob job(m_panels);
        m_panels.planSetup(CBurnTarget::image(path, 1024 * 1024));
        ASSERT_TRUE(runJob(job));
        ASSERT_EQ(job.outcome(), CBurnJob::outcomeSucceeded);
        EXPECT_EQ(m_panels.m_iErasesAsked, 0);
    }
    const qint64 oldSize = QFileInfo(path).size();
    m_panels = CScriptedBurnPanels();
    m_status.m_aStatus.clear();
    const QList<CBuilt> built = {addBuiltDiscBackup(QStringLiteral("New"), {20000})};
    CBurnJob job(m_panels);
    m_panels.planSetup(CBurnTarget::image(path, 1024 * 1024));
    ASSERT_TRUE(runJob(job));

    EXPECT_EQ(job.outcome(), CBurnJob::outcomeSucceeded);
    EXPECT_EQ(m_panels.m_iErasesAsked, 1);
    EXPECT_EQ(m_panels.m_aSetups, QList<int>{1});
    EXPECT_EQ(m_panels.m_aOperations, (QList<Op>{Op::operationErase, Op::operationBurn}));
    EXPECT_EQ(status(), (QStringList{QStringLiteral("The erase succeeded"), writtenText(path)}));
    const CIsoReport report = readIso(path);
    EXPECT_EQ(report.files,
              (QStringList{QStringLiteral("New/New.bif"), QStringLiteral("New/full20240101120000n.tgz")}));
    EXPECT_TRUE(report.md5Match);
    // The file ends with the new image.
    EXPECT_LT(QFileInfo(path).size(), oldSize);
    expectEnded(built);
}

TEST_F(BurnJobTest, AFailedEraseEndsTheJob) {
    const QString path = QDir(imageFolder()).filePath(QStringLiteral("Gone.iso"));
    {
        addBuiltDiscBackup(QStringLiteral("Old"), {30000});
        CBurnJob job(m_panels);
        m_panels.planSetup(CBurnTarget::image(path, 1024 * 1024));
        ASSERT_TRUE(runJob(job));
        ASSERT_EQ(job.outcome(), CBurnJob::outcomeSucceeded);
    }
    m_panels = CScriptedBurnPanels();
    m_status.m_aStatus.clear();
    const QList<CBuilt> built = {addBuiltDiscBackup(QStringLiteral("New"), {20000})};
    CBurnJob job(m_panels);
    m_panels.planSetup(CBurnTarget::image(path, 1024 * 1024));
    // While the question is open the "disc" becomes write-protected (an
    // immutable file, which not even root may change).
    bool locked = false;
    m_panels.m_onErase = [&] {
        locked = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path}) == 0;
    };
    ASSERT_TRUE(runJob(job));
    if (locked)
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path});
    if (!locked)
        GTEST_SKIP() << "the file system of " << imageFolder().toStdString() << " has no immutable files (chattr +i)";

    EXPECT_EQ(job.outcome(), CBurnJob::outcomeFailed);
    EXPECT_EQ(m_panels.m_aOperations, QList<Op>{Op::operationErase});
    ASSERT_EQ(status().size(), 1);
    EXPECT_TRUE(status().first().startsWith(QLatin1String("The erase failed: "))) << status().first().toStdString();
    EXPECT_GT(status().first().size(), QStringLiteral("The erase failed: ").size());
    expectEnded(built);
    EXPECT_TRUE(built[0].backup->m_sDestPath.isEmpty());
}

TEST_F(BurnJobTest, AnArchiveThatVanishesWhileWritingFailsTheBurn) {
    const QList<CBuilt> built = {addBuiltDiscBackup(QStringLiteral("Alpha"), {100000000, 200000})};
    const QString folder = CPath::join(built[0].scratch, QStringLiteral("Alpha"));
    const QString first = CPath::join(folder, QStringLiteral("full20240101120000n.tgz"));
    const QString second = CPath::join(folder, QStringLiteral("full20240101120001n.tgz"));
    CBurnJob job(m_panels);
    // The first archive is large enough to take xorriso a while to read
    // (whatever speed it is given, an image file is written at the disk's
    // pace); once it reads it, the disc's files are all placed, and the
    // second goes.
    m_panels.planSetup(image(QStringLiteral("Vanish.iso"), 256 * 1024 * 1024));
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (isOpenByAProcess(first)) {
            QFile::remove(second);
            watch.stop();
        }
    });
    m_panels.m_onProgressBegan = [&](Op) { watch.start(5); };
    ASSERT_TRUE(runJob(job));
    EXPECT_FALSE(QFileInfo::exists(second));

    EXPECT_EQ(job.outcome(), CBurnJob::outcomeFailed);
    ASSERT_EQ(status().size(), 1);
    EXPECT_TRUE(status().first().startsWith(QLatin1String("Burning failed: "))) << status().first().toStdString();
    EXPECT_TRUE(status().first().contains(QLatin1String("can't be opened"))) << status().first().toStdString();
    EXPECT_FALSE(m_panels.m_aPercents.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QDir(imageFolder()).filePath(QStringLiteral("Vanish.iso"))));
    expectEnded(built);
    EXPECT_NE(built[0].backup->m_sDestPath, QStringLiteral("/Volumes/Backup Disc"));
}

TEST_F(BurnJobTest, CancelStopsTheBurnInProgress) {
    // xorriso writes an image file at the disk's pace whatever speed it is
    // given, so the archive is large enough to be caught while being read.
    const QList<CBuilt> built = {addBuiltDiscBackup(QStringLiteral("Alpha"), {100000000})};
    const QString archive =
        CPath::join(CPath::join(built[0].scratch, QStringLiteral("Alpha")), QStringLiteral("full20240101120000n.tgz"));
    CBurnJob job(m_panels);
    m_panels.planSetup(image(QStringLiteral("Stop.iso"), 256 * 1024 * 1024));
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (isOpenByAProcess(archive)) {
            job.cancel();
            watch.stop();
        }
    });
    m_panels.m_onProgressBegan = [&](Op) { watch.start(2); };
    ASSERT_TRUE(runJob(job));

    EXPECT_EQ(job.outcome(), CBurnJob::outcomeCancelled);
    EXPECT_EQ(status(), QStringList{QStringLiteral("Burning failed: Cancelled by the user.")});
    EXPECT_TRUE(job.writtenDevices().isEmpty());
    // No half-written image that could pass for a disc.
    EXPECT_FALSE(QFileInfo::exists(QDir(imageFolder()).filePath(QStringLiteral("Stop.iso"))));
    expectEnded(built);
}

TEST_F(BurnJobTest, AnArchiveLargerThanTheDiscEndsTheJobWithTheAlert) {
    const QList<CBuilt> built = {addBuiltDiscBackup(QStringLiteral("Alpha"), {2000000})};
    CBurnJob job(m_panels);
    m_panels.planSetup(image(QStringLiteral("Small.iso"), 1024 * 1024));
    ASSERT_TRUE(runJob(job));

    EXPECT_EQ(job.outcome(), CBurnJob::outcomeTooLarge);
    expectOutcome(CTaskOutcome::failed);
    ASSERT_EQ(m_pAlerts->alerts().size(), 1);
    const CAlertRequest& alert = m_pAlerts->alerts().first();
    EXPECT_EQ(alert.title,
              QStringLiteral("There is a too large archive. The archive size is bigger then available disc space."));
    EXPECT_EQ(alert.message,
              QStringLiteral("Please make sure all archives have size limit under %1 bytes.").arg(1024 * 1024 - 4096));
    EXPECT_EQ(alert.buttons, QStringList{QStringLiteral("OK")});
    EXPECT_TRUE(m_panels.m_aOperations.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QDir(imageFolder()).filePath(QStringLiteral("Small.iso"))));
    expectEnded(built);
}

TEST_F(BurnJobTest, AnArchiveThatFitsOnlyWithoutTheFileSystemsIsTooLarge) {
    // Below the disc less 4096 bytes, but not with the file systems: the
    // measured room is what the alert names.
    const quint64 capacity = 1024 * 1024;
    const QList<CBuilt> built = {addBuiltDiscBackup(QStringLiteral("Alpha"), {qint64(capacity) - 20000})};
    CBurnJob job(m_panels);
    m_panels.planSetup(image(QStringLiteral("Tight.iso"), capacity));
    ASSERT_TRUE(runJob(job));

    EXPECT_EQ(job.outcome(), CBurnJob::outcomeTooLarge);
    ASSERT_EQ(m_pAlerts->alerts().size(), 1);
    const QString message = m_pAlerts->alerts().first().message;
    const quint64 named = message.section(QLatin1Char(' '), -2, -2).toULongLong();
    EXPECT_GT(named, 0u);
    EXPECT_LT(named, capacity - 20000) << message.toStdString();
    expectEnded(built);
}

TEST_F(BurnJobTest, AJobLeftOpenStillCleansUp) {
    const QList<CBuilt> built = {addBuiltDiscBackup(QStringLiteral("Alpha"), {1000})};
    {
        CBurnJob job(m_panels);
        registry.m_nProcessingMode = 5;
        job.burnDisc();
        ASSERT_EQ(job.state(), CBurnJob::stateSetup);
    }
    // The question never answered: the window went.
    settleEventLoop();
    expectEnded(built);
    EXPECT_TRUE(built[0].backup->m_sDestPath.isEmpty());
}

TEST_F(BurnJobTest, NothingToBurnEndsAtOnce) {
    CBurnJob job(m_panels);
    ASSERT_TRUE(runJob(job));
    EXPECT_EQ(job.outcome(), CBurnJob::outcomeNothing);
    expectOutcome(CTaskOutcome::notStarted);
    EXPECT_TRUE(m_panels.m_aSetups.isEmpty());
    EXPECT_EQ(registry.m_nProcessingMode, 0);
}

TEST_F(BurnJobTest, TheMenuCommandBurnsTheSelectedBuiltBackups) {
    // Started without the task queue, the job fills the burn list with the
    // selected backups that have been built, and keeps the registry busy.
    const CBuilt a = addBuiltDiscBackup(QStringLiteral("Alpha"), {10000});
    const CBuilt b = addBuiltDiscBackup(QStringLiteral("Bravo"), {10000});
    registry.m_aBurnBackups.clear();
    a.backup->m_bSelected = true;
    CBurnJob job(m_panels);
    int modeDuringSetup = -1;
    m_panels.m_onSetup = [&](int) { modeDuringSetup = registry.m_nProcessingMode; };
    m_panels.planSetup(image(QStringLiteral("Menu.iso"), 1024 * 1024));
    job.burnDisc();
    ASSERT_TRUE(spinUntil([&] { return !job.isRunning(); }, 60000));
    EXPECT_EQ(modeDuringSetup, 5);
    EXPECT_EQ(job.outcome(), CBurnJob::outcomeSucceeded);
    EXPECT_EQ(readIso(QDir(imageFolder()).filePath(QStringLiteral("Menu.iso"))).files,
              (QStringList{QStringLiteral("Alpha/Alpha.bif"), QStringLiteral("Alpha/full20240101120000n.tgz")}));
    EXPECT_EQ(a.backup->m_sDestPath, QStringLiteral("/Volumes/Backup Disc"));
    // Not on the list: untouched.
    EXPECT_EQ(b.backup->m_sDestPath, b.scratch);
    EXPECT_EQ(registry.m_nProcessingMode, 0);
}

}  // namespace
