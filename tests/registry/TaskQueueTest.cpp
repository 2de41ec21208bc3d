// The registry's queue of backups and the end of a backup's tar tasks.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "EngineTestSupport.h"
#include "QtPrinters.h"
#include "engine/CTarCommand.h"
#include "engine/CTarListWriter.h"
#include "engine/IBackup.h"

namespace {

using Op = CBackupTaskDesc;

// A backup whose build and restore start the given tar task the way the
// real operations do (count it, queue it on the driver), or start nothing.
class CQueueBackup final : public CRecordingBackup {
public:
    // One record for each call of build or restore, taken before the call changes anything, so a
    // test can judge the state in which the queue left the previous backup.
    struct Start {
        QString name;
        bool othersIdle;
        // The running count before this start adds its own task; 0 means the backup before it has
        // been counted down completely.
        int countBefore;
        QString folder;
        std::optional<QStringList> files;
    };

    // The backups of a test share one journal, so its order is the order of the calls across all
    // of them. Just the pointer is kept; the vector belongs to the fixture.
    CQueueBackup(const QString& name, std::vector<Start>* journal) : CRecordingBackup(name), m_pJournal(journal) {}

    // The argument is ignored. A null folder and a missing file list mark the record as that of a
    // build.
    bool build(bool) override { return start(QString(), std::nullopt, Op::opBuild); }
    int restoreFromSelectedArchive(const QString& folder, const std::optional<QStringList>& files) override {
        return start(folder, files, Op::opRestore) ? 1 : 0;
    }

    QStringList m_aTask;  // empty: the operation does not start

private:
    // Writes the record before looking at m_aTask, so a backup that starts nothing still shows up
    // in the journal: the queue did ask it. The result tells the queue whether there is a task to
    // wait for.
    bool start(const QString& folder, const std::optional<QStringList>& files, Op::TaskOperation operation) {
        bool othersIdle = true;
        // A driver counts as busy while its process runs or while commands still wait in its
        // queue; between two tasks just the second may be true. The calling backup is left out,
        // and a backup no longer in the global container is not seen.
        for (const auto& backup : CBackupContainer::m_globalBackupContainer.m_aBackups) {
            if (backup.get() != this && (backup->m_pIBackup->isRunning() || backup->m_pIBackup->cmdVectorSize()))
                othersIdle = false;
        }
        m_pJournal->push_back({m_sName, othersIdle, m_nTarRunning, folder, files});
        if (m_aTask.isEmpty())
            return false;
        // The count goes up before the driver gets the task, so whenever the task ends there is
        // already something to take back.
        ++m_nTarRunning;
        m_pIBackup->startTar(m_aTask, true, false, operation);
        return true;
    }

    std::vector<Start>* m_pJournal;
};

class TaskQueueTest : public EngineTest {
protected:
    // Makes src/a.txt with a single byte and a list file naming src, which is the input of the
    // ordinary builds. The base class goes first, and the ASSERT lines end the set-up early if the
    // folder or file cannot be made.
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_TRUE(m_work.isValid());
        const QString source = m_work.filePath(QStringLiteral("src"));
        QDir().mkpath(source);
        QFile file(source + QStringLiteral("/a.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("a");
        file.close();
        m_list = m_work.filePath(QStringLiteral("list"));
        std::FILE* stream = std::fopen(QFile::encodeName(m_list).constData(), "w");
        CTarListWriter(stream).writePath(source);
        // Closing flushes the buffered path to disk. Tar opens the list by its name later, and
        // without this it could find the file empty.
        std::fclose(stream);
    }

    // A selected backup whose build makes a real archive.
    CQueueBackup* add(const QString& name, bool starts = true, bool selected = true) {
        // The caller gets a plain pointer for changing the backup before the run. It stays valid
        // just as long as the registry holds the backup, so it must not be used after
        // removeBackupAt.
        auto* backup = new CQueueBackup(name, &m_journal);
        if (starts)
            backup->m_aTask = CTarCommand::build(archiveOf(name), compressionNone, m_list, QString(), 0);
        backup->m_bSelected = selected;
        addToRegistry(backup);
        return backup;
    }
    QString archiveOf(const QString& name) const { return m_work.filePath(name + QStringLiteral("-fulln.tar")); }

    // Names in the order of the calls, including backups that were asked and started nothing.
    QStringList journalNames() const {
        QStringList names;
        for (const auto& start : m_journal)
            names.append(start.name);
        return names;
    }

    // Serves as the condition for spinUntil, so it is asked again and again and must change
    // nothing. The mode and the drivers have to be idle in the same look. A run that ends in
    // burning stays in mode 5 and never satisfies it.
    bool everythingIdle() const {
        if (registry.m_nProcessingMode != 0)
            return false;
        for (const auto& backup : registry.m_aBackups) {
            if (!driverIdle(*backup))
                return false;
        }
        return true;
    }

    // Removed with its contents when the fixture goes, which takes the archives, lists and marker
    // files along.
    QTemporaryDir m_work;
    QString m_list;
    std::vector<CQueueBackup::Start> m_journal;
};

// The backups are added as Charlie, Delta, Alpha, Bravo but expected as Alpha, Bravo, Charlie: the
// order comes from the registry and not from the calls of add. Delta is not selected and must
// leave neither a record nor an archive.
TEST_F(TaskQueueTest, SelectedBackupsAreBuiltInRegistryOrderOneAfterAnother) {
    add(QStringLiteral("Charlie"));
    add(QStringLiteral("Delta"), true, false);
    add(QStringLiteral("Alpha"));
    add(QStringLiteral("Bravo"));
    registry.buildSelectedBackups(&m_status);
    // Read before the event loop turns, while the first build is still under way.
    EXPECT_EQ(registry.m_nProcessingMode, 1);
    ASSERT_TRUE(spinUntil([&] { return everythingIdle(); }));

    EXPECT_EQ(journalNames(),
              (QStringList{QStringLiteral("Alpha"), QStringLiteral("Bravo"), QStringLiteral("Charlie")}));
    // Idle drivers and a count of 0 at each start show together that the previous backup had ended
    // in both respects, not merely that its process was gone.
    for (const auto& start : m_journal) {
        EXPECT_TRUE(start.othersIdle) << start.name.toStdString() << " started while another backup still worked";
        EXPECT_EQ(start.countBefore, 0) << start.name.toStdString();
        EXPECT_TRUE(QFileInfo::exists(archiveOf(start.name)));
    }
    EXPECT_FALSE(QFileInfo::exists(archiveOf(QStringLiteral("Delta"))));
    EXPECT_EQ(CBackup::m_nTarRunning, 0);
    EXPECT_TRUE(registry.m_aProcessQueue.empty());
    // The progress display starts once for the whole run, not once for each of the three backups.
    EXPECT_EQ(m_status.m_iProgressStarts, 1);
    EXPECT_GE(m_status.m_iProgressStops, 1);
    EXPECT_FALSE(m_status.statusTexts().contains(QStringLiteral("Terminated")));
}

// Alpha is refused inside buildSelectedBackups itself, Charlie later, when Bravo's end moves the
// queue on. Both ways of reaching a refusal must lead to the next backup.
TEST_F(TaskQueueTest, ABackupThatDoesNotStartIsSkippedAndTheNextStartsAtOnce) {
    add(QStringLiteral("Alpha"), false);
    add(QStringLiteral("Bravo"));
    add(QStringLiteral("Charlie"), false);
    add(QStringLiteral("Delta"));
    registry.buildSelectedBackups(&m_status);
    // Without waiting for anything: Alpha was skipped and Bravo works.
    EXPECT_EQ(journalNames(), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Bravo")}));
    // Bravo's task alone is counted; a refused start returns before it raises the count.
    EXPECT_EQ(CBackup::m_nTarRunning, 1);
    ASSERT_TRUE(spinUntil([&] { return everythingIdle(); }));
    EXPECT_EQ(journalNames(), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Bravo"), QStringLiteral("Charlie"),
                                           QStringLiteral("Delta")}));
    EXPECT_TRUE(QFileInfo::exists(archiveOf(QStringLiteral("Delta"))));
    EXPECT_EQ(CBackup::m_nTarRunning, 0);
}

// No task ever runs here, so no end of a task can finish the queue. It has to be back in mode 0
// when buildSelectedBackups returns, which is why the test does not spin.
TEST_F(TaskQueueTest, AQueueWhoseLastBackupDoesNotStartEndsIdle) {
    add(QStringLiteral("Alpha"), false);
    // Planted by hand to show that the end of the queue drops the list even when no backup
    // started.
    registry.m_aRestoreFiles = QStringList{QStringLiteral("x")};
    registry.buildSelectedBackups(&m_status);
    EXPECT_EQ(registry.m_nProcessingMode, 0);
    EXPECT_FALSE(registry.m_aRestoreFiles.has_value());
    EXPECT_EQ(CBackup::m_nTarRunning, 0);
    EXPECT_EQ(m_status.m_iProgressStops, 1);
}

// Three kinds of backup in one run: Alpha builds but is no disc backup, Bravo is one and builds,
// Charlie is one but starts nothing. Bravo alone may reach the burn list.
TEST_F(TaskQueueTest, ABuildRunWithADiscBackupEndsWithTheBurnJob) {
    add(QStringLiteral("Alpha"));
    CQueueBackup* disc = add(QStringLiteral("Bravo"));
    disc->m_nDeviceType = devDiscWriter;
    CQueueBackup* idleDisc = add(QStringLiteral("Charlie"), false);
    idleDisc->m_nDeviceType = devDiscWriter;
    // A value that is no mode, so a hook that was never called cannot pass for a right answer.
    int modeWhenAsked = -1;
    // Catches the mode at the moment of the request: the registry must already be in mode 5 when
    // it asks for the burn, not switch afterwards.
    m_status.m_onBurnDisc = [&] { modeWhenAsked = registry.m_nProcessingMode; };
    registry.buildSelectedBackups(&m_status);
    // everythingIdle would time out here, because the mode remains 5 after the builds. The request
    // and the count are awaited instead.
    ASSERT_TRUE(spinUntil([&] { return m_status.m_iBurnRequests > 0 && CBackup::m_nTarRunning == 0; }));
    EXPECT_EQ(m_status.m_iBurnRequests, 1);
    EXPECT_EQ(modeWhenAsked, 5);
    EXPECT_EQ(registry.m_nProcessingMode, 5);
    // Only the disc backup whose build started is burned.
    ASSERT_EQ(registry.m_aBurnBackups.size(), 1u);
    EXPECT_EQ(registry.m_aBurnBackups.front().get(), disc);
    // While burning the queue starts nothing.
    registry.processNext();
    // Alpha, Bravo and the refused Charlie make three records, so processNext has added none.
    EXPECT_EQ(m_journal.size(), 3u);
}

// Two runs of the same disc backup. In the first it starts nothing, so there is nothing to burn;
// in the second it builds, but a null status object leaves nobody to ask, and the mode returns to
// 0 instead of staying at 5.
TEST_F(TaskQueueTest, NoBurnWithoutAStartedDiscBackupOrAWindow) {
    CQueueBackup* disc = add(QStringLiteral("Alpha"), false);
    disc->m_nDeviceType = devDiscWriter;
    registry.buildSelectedBackups(&m_status);
    EXPECT_EQ(registry.m_nProcessingMode, 0);
    EXPECT_EQ(m_status.m_iBurnRequests, 0);

    // The agent has no window: the list stays for a later burn.
    disc->m_aTask = CTarCommand::build(archiveOf(QStringLiteral("Alpha")), compressionNone, m_list, QString(), 0);
    registry.buildSelectedBackups(nullptr);
    ASSERT_TRUE(spinUntil([&] { return CBackup::m_nTarRunning == 0 && registry.m_nProcessingMode == 0; }));
    EXPECT_EQ(registry.m_aBurnBackups.size(), 1u);
    EXPECT_EQ(m_status.m_iBurnRequests, 0);
}

// Counts down with nothing running, first directly and then through stopTar with both values of
// its second argument. A count of -1 would spoil the next start, whose countBefore is expected to
// be 0.
TEST_F(TaskQueueTest, TheCountNeverGoesBelowZero) {
    CQueueBackup* alpha = add(QStringLiteral("Alpha"));
    CBackup::decreaseTarRunning();
    EXPECT_EQ(CBackup::m_nTarRunning, 0);
    alpha->stopTar(true, false, QString(), Op::opNone, false);
    alpha->stopTar(true, true, QString(), Op::opNone, false);
    EXPECT_EQ(CBackup::m_nTarRunning, 0);
    // A build's end counts down twice (the task, then the completion step).
    registry.buildSelectedBackups(&m_status);
    ASSERT_TRUE(spinUntil([&] { return everythingIdle(); }));
    EXPECT_EQ(CBackup::m_nTarRunning, 0);
}

// Restoring: the warning, and what each answer does.
TEST_F(TaskQueueTest, RestoreWarnsWhenFilesMayBeReplaced) {
    const QString full = m_work.filePath(QStringLiteral("full"));
    const QString empty = m_work.filePath(QStringLiteral("empty"));
    // The one entry of this folder is hidden, and mkpath makes the folder itself on the way. The
    // warning must therefore take hidden entries into account too.
    QDir().mkpath(full + QStringLiteral("/.hidden"));
    QDir().mkpath(empty);
    struct Case {
        const char* name;
        QString folder;
        bool asks;
    };
    // A question is expected where something may already lie: in a folder with an entry, or at the
    // places of origin, which a null folder stands for. An empty or absent folder holds nothing to
    // replace.
    const std::vector<Case> cases = {
        {"a folder with entries", full, true},
        {"the places of origin", QString(), true},
        {"an empty folder", empty, false},
        {"a folder that does not exist", m_work.filePath(QStringLiteral("none")), false},
    };
    add(QStringLiteral("Alpha"));
    add(QStringLiteral("Bravo"));
    const std::optional<QStringList> files =
        QStringList{QStringLiteral("-C"), QStringLiteral("/x"), QStringLiteral("a")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same two backups and the same alert recorder serve all four cases. Without clearing,
        // the second case would find four names in the journal instead of two.
        m_journal.clear();
        m_pAlerts->clear();
        m_pAlerts->planAlertAnswer(0);  // "Continue"
        registry.restoreSelectedBackups(&m_status, c.folder, files);
        ASSERT_TRUE(spinUntil([&] { return everythingIdle(); }));
        // A fatal check, because the lines below take the first alert and must not do so on an
        // empty list.
        ASSERT_EQ(m_pAlerts->alerts().size(), c.asks ? 1 : 0);
        if (c.asks) {
            const CAlertRequest& alert = m_pAlerts->alerts().first();
            EXPECT_EQ(alert.title,
                      QStringLiteral("Warning! The existing files may be replaced with the same ones from the "
                                     "backup during the operation."));
            EXPECT_EQ(alert.message, QStringLiteral("Would you like to continue?"));
            EXPECT_EQ(alert.buttons, (QStringList{QStringLiteral("Continue"), QStringLiteral("Cancel")}));
            // A warning, with Cancel for Return and Escape.
            EXPECT_EQ(alert.style, CAlertRequest::Warning);
            EXPECT_EQ(alert.defaultButton, 1);
            EXPECT_EQ(alert.escapeButton, 1);
        }
        ASSERT_EQ(journalNames(), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Bravo")}));
        for (const auto& start : m_journal) {
            EXPECT_EQ(start.folder, c.folder);
            // QString compares a null and an empty string as equal, so the line above cannot tell
            // them apart. Null is what stands for the places of origin and has to arrive as null.
            EXPECT_EQ(start.folder.isNull(), c.folder.isNull());
            EXPECT_EQ(start.files, files);
        }
        EXPECT_FALSE(registry.m_aRestoreFiles.has_value()) << "the list is dropped when the queue ends";
    }
}

// The answer is given inside the call, so the checks follow without spinning. The progress display
// has been started by then and must be stopped once, although no backup was asked.
TEST_F(TaskQueueTest, CancellingTheRestoreWarningStartsNothing) {
    add(QStringLiteral("Alpha"));
    m_pAlerts->planAlertAnswer(1);  // "Cancel"
    registry.restoreSelectedBackups(&m_status, QString(), QStringList{QStringLiteral("a")});
    EXPECT_TRUE(m_journal.empty());
    EXPECT_EQ(registry.m_nProcessingMode, 0);
    EXPECT_TRUE(registry.m_aProcessQueue.empty());
    EXPECT_FALSE(registry.m_aRestoreFiles.has_value());
    EXPECT_EQ(m_status.m_iProgressStarts, 1);
    EXPECT_EQ(m_status.m_iProgressStops, 1);
}

// A long-running tar: its name list is a pipe that stays open, so tar waits
// for more names after archiving the first.
class StopTest : public TaskQueueTest {
protected:
    // Needs the base set-up first, since the pipe lies in m_work and the names written to it refer
    // to src/a.txt.
    void SetUp() override {
        TaskQueueTest::SetUp();
        m_fifo = m_work.filePath(QStringLiteral("names"));
        ASSERT_EQ(::mkfifo(QFile::encodeName(m_fifo).constData(), 0600), 0);
        // Opened for reading and writing, which on Linux does not wait for a reader and keeps a
        // write end open, so tar finds no end of file after the names. O_CLOEXEC keeps the
        // descriptor out of the child: a tar holding a write end itself would go on waiting even
        // after the test closes its own.
        m_fifoWriter = ::open(QFile::encodeName(m_fifo).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(m_fifoWriter, 0);
        // Written once, before any tar runs; the lines wait in the pipe. The first tar to read
        // takes them, so a test gets one long build out of it.
        const QByteArray names = CTarListWriter::directoryLine(m_work.filePath(QStringLiteral("src"))) +
                                 CTarListWriter::nameLine(QStringLiteral("a.txt"));
        ASSERT_EQ(::write(m_fifoWriter, names.constData(), size_t(names.size())), names.size());
    }
    // Also runs after a set-up that failed before the open, hence the test for -1.
    void TearDown() override {
        if (m_fifoWriter >= 0)
            ::close(m_fifoWriter);
        TaskQueueTest::TearDown();
    }
    QStringList longBuild(const QString& name) const {
        return CTarCommand::build(archiveOf(name), compressionNone, m_fifo, QString(), 0);
    }

    QString m_fifo;
    int m_fifoWriter = -1;
};

TEST_F(StopTest, StoppingEverythingTerminatesTarAndStartsNothingMore) {
    add(QStringLiteral("Alpha"));  // idle, and first in the registry
    CQueueBackup* bravo = add(QStringLiteral("Bravo"));
    add(QStringLiteral("Charlie"));
    bravo->m_aTask = longBuild(QStringLiteral("Bravo"));
    // Alpha is the front entry and stays idle, so stopping has to get past a backup without work
    // to reach the one that runs.
    registry.m_aBackups.front()->m_bSelected = false;

    // Bravo's build runs; its temporary list file and one more task wait.
    registry.buildSelectedBackups(&m_status);
    ASSERT_EQ(journalNames(), QStringList{QStringLiteral("Bravo")});
    QString tmpFile;
    std::FILE* stream = CBackup::createTmpFile(QStringLiteral("vk-test-"), tmpFile);
    ASSERT_NE(stream, nullptr);
    std::fclose(stream);
    // Hands the file to the backup. From here on the backup has to delete it when its last task
    // ends, which the checks after the stop rely on.
    bravo->setFilesFrom(tmpFile);
    // The waiting task would create this file, so its absence afterwards proves that the task
    // never ran.
    const QString marker = m_work.filePath(QStringLiteral("queued task ran"));
    bravo->m_pIBackup->startTar({QStringLiteral("/usr/bin/touch"), QStringLiteral("--"), marker}, true, false,
                                Op::opBuild);
    // The archive appears once tar has really begun; stopping earlier might not meet a working
    // process.
    ASSERT_TRUE(spinUntil([&] { return QFileInfo::exists(archiveOf(QStringLiteral("Bravo"))); }));
    // The process number is taken now because it cannot be asked for once the child is gone.
    const QList<qint64> children = childProcesses();
    ASSERT_EQ(children.size(), 1);
    ASSERT_TRUE(bravo->m_pIBackup->isRunning());

    // The checks follow without spinning: stopTar has to finish the whole clean-up before it
    // returns.
    registry.stopTar();
    EXPECT_TRUE(childProcesses().isEmpty()) << "tar was terminated and waited for";
    // A process that was ended but not waited for keeps its entry in /proc, so a missing entry
    // shows that both have happened.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/proc/%1").arg(children.first())));
    // One message and one outcome for the whole stop, although a second task was waiting in the
    // driver.
    EXPECT_EQ(m_status.statusTexts().count(QStringLiteral("Terminated")), 1);
    EXPECT_EQ(m_status.m_aOutcomes, (QList<CTaskOutcome>{{CTaskOutcome::opStoppedTask, CTaskOutcome::terminated}}));
    EXPECT_EQ(CBackup::m_nTarRunning, 0);
    EXPECT_EQ(registry.m_nProcessingMode, 0);
    EXPECT_TRUE(registry.m_aProcessQueue.empty());
    EXPECT_TRUE(driverIdle(*bravo));
    EXPECT_FALSE(QFileInfo::exists(tmpFile)) << "the temporary files go with the last task";
    EXPECT_TRUE(bravo->m_aTmpFiles.empty());
    // The stopped task's last lines reach the parser with no operation.
    EXPECT_EQ(bravo->m_aCalls.back().operation, Op::opNone);

    // A late start would come from events still waiting in the loop, so they are delivered before
    // looking again.
    settleEventLoop();
    EXPECT_FALSE(QFileInfo::exists(marker)) << "the queued task never starts";
    EXPECT_EQ(journalNames(), QStringList{QStringLiteral("Bravo")}) << "Charlie never starts";
    EXPECT_TRUE(childProcesses().isEmpty());
    // The partly written archive is gone: read again from the folder it
    // would pass for a whole one.
    EXPECT_FALSE(QFileInfo::exists(archiveOf(QStringLiteral("Bravo"))));
}

// Alpha's tar would wait on the pipe for good, so the run can go on to Bravo just because the
// removal ends it. The end of a removed backup must count down and move the queue on like any
// other.
TEST_F(StopTest, ABackupClosedWhileItWorksStopsAndTheQueueGoesOn) {
    CQueueBackup* alpha = add(QStringLiteral("Alpha"));
    add(QStringLiteral("Bravo"));
    alpha->m_aTask = longBuild(QStringLiteral("Alpha"));
    registry.buildSelectedBackups(&m_status);
    ASSERT_TRUE(spinUntil([&] { return QFileInfo::exists(archiveOf(QStringLiteral("Alpha"))); }));
    // value(0) gives 0 for an empty list, which the next line catches. The number is kept in a
    // local variable because alpha is gone after the removal.
    const qint64 tar = childProcesses().value(0);
    ASSERT_NE(tar, 0);

    registry.removeBackupAt(0);  // the registry held the last reference
    EXPECT_EQ(m_status.statusTexts().count(QStringLiteral("Terminated")), 1);
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/proc/%1").arg(tar)));
    ASSERT_TRUE(spinUntil([&] { return everythingIdle(); }));
    // Alpha's record outlives the backup, since the journal holds a copy of the name.
    EXPECT_EQ(journalNames(), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Bravo")}));
    EXPECT_TRUE(QFileInfo::exists(archiveOf(QStringLiteral("Bravo"))));
    EXPECT_EQ(CBackup::m_nTarRunning, 0);
}

// The driver stands alone, outside the registry, and the test owns it. Its destructor has to end
// the running tar without taking that end as a cue to start the waiting touch.
TEST_F(StopTest, DestroyingADriverStartsNoQueuedTask) {
    const QString marker = m_work.filePath(QStringLiteral("queued task ran"));
    auto* driver = new IBackup(nullptr, nullptr);
    driver->startTar(longBuild(QStringLiteral("Lone")), true, false, Op::opBuild);
    driver->startTar({QStringLiteral("/usr/bin/touch"), QStringLiteral("--"), marker}, true, false, Op::opBuild);
    ASSERT_TRUE(spinUntil([&] { return QFileInfo::exists(archiveOf(QStringLiteral("Lone"))); }));
    delete driver;
    EXPECT_TRUE(childProcesses().isEmpty());
    settleEventLoop();
    EXPECT_FALSE(QFileInfo::exists(marker));
    EXPECT_TRUE(childProcesses().isEmpty());
}

}  // namespace
