/*
 * Checks which backups a schedule tick puts into the registry's m_aProcessQueue, and what the
 * timers and the forecast make of the same rules. Backups are added to the shared global registry,
 * a tick is run with buildScheduledBackups() or volumesChanged(), and the queue, status lines and
 * flags are read back. Most ticks get a fixed moment as their time; the drive test takes the
 * current time, since volumesChanged() has no time argument. With a null window what is due stays
 * queued, so a test that ticks again for a fresh count empties the queue first.
 */
#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include "MountSandbox.h"
#include "OtherProgramLock.h"
#include "TempHome.h"
#include "core/CBackupLock.h"
#include "registry/CBackupContainer.h"
#include "registry/CScheduleForecast.h"
#include "registry/CScheduleTimers.h"

namespace {

class ScheduleTickTest : public TempHome {
protected:
    // The registry is one object for the whole program, so what a test adds or sets here is seen
    // by the code under test without being passed on.
    CBackupContainer& registry = CBackupContainer::m_globalBackupContainer;
    // Handed to the ticks in place of the real clock, so due or not due does not depend on when
    // the tests run.
    const QDateTime now = QDateTime(QDate(2026, 6, 3), QTime(18, 30), Qt::LocalTime);  // a Wednesday

    // Adds a backup with a daily build at 03:00. With due set it was last built two days before
    // now, on Monday at 18:30, so a whole day has gone by unbuilt. Otherwise it was built at 17:30
    // today, after today's 03:00, and its next turn is tomorrow.
    CObjPointer<CBackup> daily(const QString& name, bool due) {
        CObjPointer<CBackup> b = registry.addNewBackup(name);
        b->m_bScheduled = true;
        b->m_nIntervalType = intervalDaily;
        b->m_nTimeHH = 3;
        b->m_nTimeMM = 0;
        b->m_pLastBuiltDate = now.addSecs(due ? -2 * 86400 : -3600);
        return b;
    }

    // Runs the event loop for at least ms milliseconds. Qt timers fire only while events are
    // processed, so a plain sleep would leave them silent.
    static void spin(int ms) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
};

}  // namespace

// Added as b, a, c but queued as a, b: the queue does not follow the order of adding. c was built
// an hour ago and "manual" is not marked as scheduled, so neither counts.
TEST_F(ScheduleTickTest, DueBackupsAreQueuedInRegistryOrder) {
    daily(QStringLiteral("b"), true);
    daily(QStringLiteral("a"), true);
    daily(QStringLiteral("c"), false);
    registry.addNewBackup(QStringLiteral("manual"));
    // Without a window nothing starts: the queued entries stay.
    EXPECT_EQ(registry.buildScheduledBackups(nullptr, now), 2);
    // An ASSERT, because the lines below index the queue and must not run on a shorter one.
    ASSERT_EQ(registry.m_aProcessQueue.size(), 2u);
    EXPECT_EQ(registry.m_aProcessQueue[0]->m_sName, QStringLiteral("a"));
    EXPECT_EQ(registry.m_aProcessQueue[1]->m_sName, QStringLiteral("b"));
    EXPECT_EQ(registry.m_nProcessingMode, 0);
    // Being queued does not make a backup less due; its last built date is still the old one.
    EXPECT_TRUE(registry.isHaveToBuildScheduledBackups(now));
}

// Each row has one reason to hold back and leaves the other two conditions open, so a failing row
// names the check that let the backup through.
TEST_F(ScheduleTickTest, BusyOrSwitchedOffQueuesNothing) {
    daily(QStringLiteral("a"), true);
    const struct {
        const char* what;
        bool enabled;
        int mode;
        int tarRunning;
    } cases[] = {{"scheduling off", false, 0, 0}, {"a queue runs", true, 1, 0}, {"tar runs", true, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // All three values are set in each row, so nothing is carried over from the row before.
        registry.m_bScheduleEnabled = c.enabled;
        registry.m_nProcessingMode = c.mode;
        CBackup::m_nTarRunning = c.tarRunning;
        EXPECT_EQ(registry.buildScheduledBackups(&m_status, now), 0);
        EXPECT_TRUE(registry.m_aProcessQueue.empty());
        // A refused tick leaves the mode as it found it, also when a queue is running.
        EXPECT_EQ(registry.m_nProcessingMode, c.mode);
    }
    registry.m_bScheduleEnabled = false;
    EXPECT_FALSE(registry.isHaveToBuildScheduledBackups(now));
    EXPECT_EQ(registry.buildScheduledBackups(nullptr, QDateTime()), 0);
}

// A due backup that another program is busy with (its lock held) is left
// for a later tick without a word; one that another program built meanwhile
// is not built again.
TEST_F(ScheduleTickTest, ABackupBusyOrBuiltInAnotherProgramIsNotQueued) {
    daily(QStringLiteral("a"), true);
    daily(QStringLiteral("b"), true);
    {
        // The lock is held until the closing brace; the tick after the block finds it free.
        OtherProgramLock other(CBackupLock::lockPath(QStringLiteral("a")));
        ASSERT_TRUE(other.isHeld());
        // Asked for as "A" though locked as "a": the case of the name makes no difference to the
        // lock.
        EXPECT_EQ(CBackupLock::otherHolder(QStringLiteral("A")), other.processId());
        EXPECT_EQ(registry.buildScheduledBackups(nullptr, now), 1);
        ASSERT_EQ(registry.m_aProcessQueue.size(), 1u);
        EXPECT_EQ(registry.m_aProcessQueue[0]->m_sName, QStringLiteral("b"));
        registry.m_aProcessQueue.clear();
    }
    // Both are queued now, so being passed over has left no mark on a that would keep it out.
    EXPECT_EQ(registry.buildScheduledBackups(nullptr, now), 2);
    registry.m_aProcessQueue.clear();

    // b saved here, then built by another program, which saved it.
    CObjPointer<CBackup> b = registry.findBackup(QStringLiteral("b"));
    ASSERT_TRUE(b->save());
    // A second object of the same name plays the other program. It reads the file b was saved to
    // and writes it back with a build one minute before now, while b in memory still has the date
    // of two days ago.
    CObjPointer<CBackup> other(new CBackup(QStringLiteral("b")));
    ASSERT_TRUE(other->load(b->makeBifFileName(CBackupContainer::getBackupsPath()), false));
    other->setLastBuiltDate(now.addSecs(-60));
    ASSERT_TRUE(other->save());
    EXPECT_EQ(registry.buildScheduledBackups(nullptr, now), 1);
    // The tick took the newer date over from the file, which is why only a was counted.
    EXPECT_EQ(b->m_pLastBuiltDate, now.addSecs(-60));
}

TEST_F(ScheduleTickTest, TimersLogAndShowReady) {
    CScheduleTimers timers(&m_status);
    // Short enough for a timer to fire several times within one 100 ms spin.
    timers.setIntervals(20, 20);
    registry.m_bScheduleEnabled = false;
    timers.startSchedule();
    EXPECT_FALSE(timers.isScheduleRunning());
    registry.m_bScheduleEnabled = true;
    timers.startSchedule();
    // Starting twice must not log twice: the log below has a single line.
    timers.startSchedule();
    EXPECT_TRUE(timers.isScheduleRunning());
    ASSERT_EQ(m_status.m_aLog.size(), 1);
    EXPECT_EQ(m_status.m_aLog[0].text, QStringLiteral("Schedule started\n"));
    EXPECT_TRUE(m_status.m_aLog[0].flag);

    // "Ready" waits while something runs, then shows once and stops.
    CBackup::m_nTarRunning = 1;
    // The tar count of 1 stands for running work; the timer has to keep trying until it is 0.
    timers.startReady();
    spin(100);
    EXPECT_TRUE(m_status.statusTexts().isEmpty());
    CBackup::m_nTarRunning = 0;
    spin(100);
    EXPECT_EQ(m_status.statusTexts(), QStringList{QStringLiteral("Ready")});
    EXPECT_FALSE(timers.isReadyRunning());

    timers.stopSchedule();
    EXPECT_FALSE(timers.isScheduleRunning());
    EXPECT_EQ(m_status.m_aLog.last().text, QStringLiteral("Schedule stoped\n"));
}

// A scheduled backup whose volume is not mounted: no question, no queue,
// one status line however many ticks pass, and the agent does not count it
// as due. The backup built once the volume is there is shown with a real
// mount by the kastell schedule test.
TEST_F(ScheduleTickTest, ADueBackupWhoseVolumeIsMissingWaitsQuietly) {
    CObjPointer<CBackup> away = daily(QStringLiteral("away"), true);
    away->setLocationDevice(QStringLiteral("vk-no-such-volume"), devLocalVolume);
    away->setDestPath(QStringLiteral("/mnt/vk-no-such-volume/Backups"));
    // Six ticks from 18:30:00 to 18:30:50, each followed by a look at the volumes, which must not
    // queue the backup either.
    for (int tick = 0; tick < 6; ++tick) {
        EXPECT_EQ(registry.buildScheduledBackups(&m_status, now.addSecs(10 * tick)), 0);
        EXPECT_EQ(registry.volumesChanged(), 0);
    }
    EXPECT_TRUE(m_pAlerts->alerts().isEmpty());
    EXPECT_TRUE(registry.m_aProcessQueue.empty());
    EXPECT_EQ(registry.m_nProcessingMode, 0);
    // The whole list is compared, so a line repeated at a later tick would fail here.
    EXPECT_EQ(m_status.statusTexts(),
              QStringList{QStringLiteral("Backup \"away\" waits for its volume \"vk-no-such-volume\" to be mounted.")});
    EXPECT_TRUE(m_status.m_aStatus.first().flag);  // logged
    EXPECT_TRUE(away->m_bWaitingForVolume);
    EXPECT_FALSE(registry.isHaveToBuildScheduledBackups(now));

    // Another due backup on the start-up disk is queued all the same.
    CObjPointer<CBackup> home = daily(QStringLiteral("home"), true);
    // Its destination lies in the test's home folder, so no volume has to be waited for.
    home->setDestPath(homePath(QStringLiteral("Backups")));
    EXPECT_TRUE(registry.isHaveToBuildScheduledBackups(now));
    EXPECT_EQ(registry.buildScheduledBackups(nullptr, now), 1);
    ASSERT_EQ(registry.m_aProcessQueue.size(), 1u);
    EXPECT_EQ(registry.m_aProcessQueue.front()->m_sName, QStringLiteral("home"));
}

// The next build the window shows is the first minute at which the rule
// finds the backup due; overdue is more than twice the period unbuilt.
TEST_F(ScheduleTickTest, NextBuildIsTheFirstMinuteTheRuleMatches) {
    // now: Wednesday 2026-06-03 18:30.
    const QDate today = now.date();
    // The period must be exceeded, not just reached. Built 86400 - 600 seconds ago, the day is
    // full at 18:40 and the first matching minute is 18:41, 660 seconds from now. The weekly row
    // is full at 19:30 and due at 19:31, 3660 seconds from now.
    const struct {
        const char* what;
        CBSchedIntervalType type;
        int hh, mm, weekDay, monthDay;
        qint64 builtSecondsAgo;  // -1: never
        QDateTime next;
        bool overdue;
    } cases[] = {
        {"daily later today", intervalDaily, 20, 15, 0, 1, 3600, QDateTime(today, QTime(20, 15)), false},
        {"daily, its time passed today", intervalDaily, 3, 0, 0, 1, 3600 * 15, QDateTime(today.addDays(1), QTime(3, 0)),
         false},
        {"daily, never built, its minute now", intervalDaily, 18, 30, 0, 1, -1, now, false},
        {"daily, a day passes before its time", intervalDaily, 23, 0, 0, 1, 86400 - 600, now.addSecs(660), false},
        {"daily, three days unbuilt: due now", intervalDaily, 3, 0, 0, 1, 3 * 86400, now, true},
        {"weekly on Friday", intervalWeekly, 9, 0, 5, 1, 2 * 86400, QDateTime(today.addDays(2), QTime(9, 0)), false},
        {"weekly, seven days pass first", intervalWeekly, 9, 0, 5, 1, 7 * 86400 - 3600, now.addSecs(3660), false},
        {"monthly on the 10th", intervalMonthly, 8, 0, 0, 10, 10 * 86400, QDateTime(QDate(2026, 6, 10), QTime(8, 0)),
         false},
        {"monthly, 70 days unbuilt", intervalMonthly, 8, 0, 0, 10, 70 * 86400, now, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CObjPointer<CBackup> b(new CBackup(QStringLiteral("b")));
        b->m_bScheduled = true;
        b->m_nIntervalType = c.type;
        b->m_nTimeHH = qint16(c.hh);
        b->m_nTimeMM = qint16(c.mm);
        b->m_nWeekDay = qint16(c.weekDay);
        b->m_nMonthDay = qint16(c.monthDay);
        // For -1 the date stays unset, as in a backup that was never built.
        if (c.builtSecondsAgo >= 0)
            b->m_pLastBuiltDate = now.addSecs(-c.builtSecondsAgo);
        EXPECT_EQ(CScheduleForecast::nextBuild(*b, now), c.next);
        EXPECT_EQ(CScheduleForecast::isOverdue(*b, now), c.overdue);
        // Without a schedule there is no next build and nothing is overdue, even in the rows that
        // were overdue a moment ago.
        b->m_bScheduled = false;
        EXPECT_FALSE(CScheduleForecast::nextBuild(*b, now).isValid());
        EXPECT_FALSE(CScheduleForecast::isOverdue(*b, now));
    }
}

// "Also build when this drive is connected": the mount that brings the
// backup's drive builds it once, when its last build is old enough.
TEST_F(ScheduleTickTest, ABackupIsBuiltWhenItsDriveIsConnected) {
    registry.m_bScheduleEnabled = true;
    QStringList observations;
    QString whyNot;
    // The function checks nothing itself: it returns what it saw as strings, which are compared
    // after the sandbox is done.
    const bool ran = runInMountSandbox(
        [&] {
            // m_bScheduled is not set here, so it is the connect option that has to bring a backup
            // into the queue.
            auto onStick = [&](const QString& name, bool option, int hoursOld) {
                CObjPointer<CBackup> b = registry.addNewBackup(name);
                b->setLocationDevice(QStringLiteral("Stick"), devLocalVolume);
                b->setDestPath(QStringLiteral("/mnt/Stick/Backups"));
                b->m_bBuildWhenConnected = option;
                // One day in seconds: 48 hours unbuilt is old enough, 2 hours is not.
                b->m_nConnectedBuildAge = 86400;
                b->m_pLastBuiltDate = QDateTime::currentDateTime().addSecs(-3600 * hoursOld);
            };
            // No window: what is due stays queued, for the test to read.
            registry.m_pMainWnd = nullptr;
            onStick(QStringLiteral("old"), true, 48);
            onStick(QStringLiteral("fresh"), true, 2);  // built two hours ago
            onStick(QStringLiteral("no option"), false, 48);
            QStringList seen;
            // Returns the queued names and puts the registry back to idle, so the next look at the
            // volumes starts with an empty queue.
            auto queued = [&] {
                QStringList names;
                for (const auto& b : registry.m_aProcessQueue)
                    names.append(b->m_sName);
                registry.m_aProcessQueue.clear();
                registry.m_nProcessingMode = 0;
                return names.join(QLatin1Char(','));
            };
            seen << QStringLiteral("away: %1").arg(registry.volumesChanged());
            if (!sandboxMount(QStringLiteral("/mnt/Stick")))
                return QStringList{QStringLiteral("mount failed")};
            // volumesChanged() has to run before queued(), which reads and empties what it queued.
            seen << QStringLiteral("connected: %1 %2").arg(registry.volumesChanged()).arg(queued());
            // "old" still has its old date and the queue is empty again, yet nothing is queued:
            // the drive's arrival counts, not its presence.
            seen << QStringLiteral("still there: %1").arg(registry.volumesChanged());
            return seen;
        },
        observations, &whyNot);
    if (!ran)
        GTEST_SKIP() << whyNot.toStdString();
    EXPECT_EQ(observations, (QStringList{QStringLiteral("away: 0"), QStringLiteral("connected: 1 old"),
                                         QStringLiteral("still there: 0")}));
}
