// The application as a program: started hidden by the real login agent for
// a due backup, it builds it at its schedule tick, and ends with its close
// sequence when the session sends SIGTERM, once.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

#include "Processes.h"
#include "TempHome.h"
#include "core/CBackup.h"
#include "core/CPropertyList.h"
#include "platform/CSingleInstance.h"
#include "registry/CBackupContainer.h"
#include "registry/CPreferencesDomain.h"

namespace {

const QString kBundle = QStringLiteral(VK_BUILD_DIR "/Velmora Kastell.app");
const QString kAppExecutable = kBundle + QStringLiteral("/Contents/MacOS/Velmora Kastell");
const QString kAgentExecutable =
    kBundle + QStringLiteral("/Contents/Resources/VelmoraKastellAgent.app/Contents/MacOS/VelmoraKastellAgent");

// Runs the built agent and application as real processes under the temporary HOME. A process that
// the agent or a closing application launches is no direct child of the test, so it is looked for
// by executable path and HOME.
class AppProcessTest : public TempHome {
protected:
    // The kills come before TempHome::TearDown because processesOf still needs homePath(), and a
    // survivor could go on writing into the folder.
    void TearDown() override {
        // Whatever the test started and left running in this HOME ends.
        for (qint64 pid : processesOf(kAppExecutable) + processesOf(kAgentExecutable))
            ::kill(pid_t(pid), SIGKILL);
        TempHome::TearDown();
    }

    // Tests done before the clock, so a condition already met returns true even with ms at 0. The
    // thread sleeps between polls and runs no Qt event loop, so done must look at outside state
    // such as files and processes.
    static bool waitFor(const std::function<bool()>& done, int ms) {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > ms)
                return false;
            QThread::msleep(50);
        }
        return true;
    }

    // The processes running executable with this test's HOME.
    QList<qint64> processesOf(const QString& executable) const { return processesRunning(executable, homePath()); }

    // XDG_CONFIG_HOME is removed because a value inherited from the user's session would win over
    // HOME/.config, where a later check expects the autostart entry. The offscreen platform lets
    // the program run without a display.
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), homePath());
        env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VK_LOG_TO_STDERR"), QStringLiteral("1"));
        env.insert(QStringLiteral("VK_AGENT_TICK_MS"), QStringLiteral("100"));
        env.insert(QStringLiteral("VK_AGENT_WAIT_MS"), QStringLiteral("200"));
        env.insert(QStringLiteral("VK_SCHEDULE_TICK_MS"), QStringLiteral("200"));
        return env;
    }

    // Reads the mask of caught signals that the Linux kernel shows for pid. It tells when the
    // program has installed its handler, which QProcess::waitForStarted cannot: that returns as
    // soon as the program is launched.
    static bool catchesSigterm(qint64 pid) {
        for (const QByteArray& line : readFile(QStringLiteral("/proc/%1/status").arg(pid)).split('\n')) {
            // The seven characters of "SigCgt:" are cut off and the rest is hexadecimal, with
            // signal n at bit n - 1. SIGTERM is 15, so bit 14 counts: a mask of 0000000000004000
            // gives 1.
            if (line.startsWith("SigCgt:"))
                return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
        }
        return false;
    }

    // QDir sorts by name unless told otherwise, so last() is the log whose name sorts highest;
    // without a log the result is an empty string.
    QString sessionLog() const {
        const QStringList logs =
            QDir(CBackupContainer::getLogsPath()).entryList({QStringLiteral("log*.txt")}, QDir::Files);
        return logs.isEmpty()
                   ? QString()
                   : QString::fromUtf8(readFile(CBackupContainer::getLogsPath() + QLatin1Char('/') + logs.last()));
    }
};

TEST_F(AppProcessTest, AgentStartsTheApplicationHiddenItBuildsAndSigtermRunsTheCloseSequenceOnce) {
    ASSERT_TRUE(QFileInfo(kAppExecutable).isExecutable());
    // A weekly backup whose last build is eight days old: due now.
    const QString data = writeFile(QStringLiteral("Data/a.txt"), "a").section(QLatin1Char('/'), 0, -2);
    CObjPointer<CBackup> backup(new CBackup(QStringLiteral("Nightly")));
    backup->addItemFromDisk(data);
    backup->setDestPath(homePath(QStringLiteral("Archives")));
    QDir().mkpath(homePath(QStringLiteral("Archives")));
    backup->m_bScheduled = true;
    backup->m_nIntervalType = intervalWeekly;
    const QDateTime started = QDateTime::currentDateTime();
    // dayOfWeek() runs from 1 to 7, and this maps it into 0 to 6: Wednesday (3) gives 6, Sunday
    // (7) gives 3. The eight days since the last build hold every weekday at least once, so a
    // weekly slot has passed whichever day this names.
    backup->m_nWeekDay = qint16((started.date().dayOfWeek() + 3) % 7);
    backup->setLastBuiltDate(started.addDays(-8));
    ASSERT_TRUE(backup->save());
    CPreferencesDomain prefs(CBackupContainer::getApplicationID());
    prefs.setMultiple({{QStringLiteral("AppFullPath"), kBundle},
                       {QStringLiteral("ScheduleEnabled"), true},
                       {QStringLiteral("UseAgent"), true}},
                      {});
    ASSERT_TRUE(prefs.synchronize());

    QProcess agent;
    agent.setProcessEnvironment(environment());
    agent.start(kAgentExecutable, {});
    ASSERT_TRUE(agent.waitForFinished(30000));
    EXPECT_TRUE(QString::fromUtf8(agent.readAllStandardError()).contains(QStringLiteral("Main processing...")));

    // The application runs, with "-hide".
    QList<qint64> apps;
    ASSERT_TRUE(waitFor([&] { return !(apps = processesOf(kAppExecutable)).isEmpty(); }, 10000));
    ASSERT_EQ(apps.size(), 1);
    // Linux separates the arguments in cmdline with NUL bytes, so the split yields whole arguments
    // and "-hide" must match one exactly.
    const QList<QByteArray> arguments = readFile(QStringLiteral("/proc/%1/cmdline").arg(apps.first())).split('\0');
    EXPECT_TRUE(arguments.contains("-hide"));

    // Its schedule tick builds the backup (the info file next to the
    // archives tells when).
    const QString infoFile = homePath(QStringLiteral("Archives/Nightly/Nightly.bif"));
    // secsTo(started) is started minus the saved date. The date set above gives about 8 * 86400 =
    // 691200 seconds and does not count as built; a build made after started gives zero or less
    // and does. A new CBackup reads the file at each poll, so nothing is left from an earlier
    // read.
    const bool built = waitFor(
        [&] {
            CObjPointer<CBackup> saved(new CBackup(QStringLiteral("x")));
            return saved->loadDefinition(infoFile) && saved->m_pLastBuiltDate.isValid() &&
                   saved->m_pLastBuiltDate.secsTo(started) < 60;
        },
        30000);
    // On a failed build the application is ended before the assertion, so that the log printed
    // with it also covers the closing.
    if (!built) {
        ::kill(pid_t(apps.first()), SIGTERM);
        waitFor([&] { return processesOf(kAppExecutable).isEmpty(); }, 15000);
    }
    ASSERT_TRUE(built) << sessionLog().toStdString();
    // The schedule tick is set to 200 ms, so one full archive also shows that a finished build is
    // no longer due at the next tick.
    EXPECT_EQ(
        QDir(homePath(QStringLiteral("Archives/Nightly"))).entryList({QStringLiteral("full*.tgz")}, QDir::Files).size(),
        1);

    // A logout sends SIGTERM: the close sequence runs, once, and the agent
    // is put back in place.
    ASSERT_EQ(::kill(pid_t(apps.first()), SIGTERM), 0);
    ASSERT_TRUE(waitFor([&] { return processesOf(kAppExecutable).isEmpty(); }, 15000));
    const QString log = sessionLog();
    EXPECT_EQ(log.count(QStringLiteral(": Exit")), 1) << log.toStdString();
    // Nothing may be logged after the exit line, as a sequence that began anew would do.
    EXPECT_TRUE(log.endsWith(QStringLiteral(": Exit"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("has succeeded\n"))) << log.toStdString();
    EXPECT_TRUE(QFileInfo::exists(homePath(QStringLiteral(".config/autostart/VelmoraKastellAgent.desktop"))));
    EXPECT_TRUE(waitFor([&] { return !processesOf(kAgentExecutable).isEmpty(); }, 10000));
}

TEST_F(AppProcessTest, SecondSigtermWhileClosingDoesNotRunTheSequenceTwice) {
    QProcess app;
    QProcessEnvironment env = environment();
    app.setProcessEnvironment(env);
    CPreferencesDomain prefs(CBackupContainer::getApplicationID());
    // With UseAgent off the close must not launch an agent, which the last check of this test
    // confirms.
    prefs.setValue(QStringLiteral("UseAgent"), false);
    ASSERT_TRUE(prefs.synchronize());
    app.start(kAppExecutable, {});
    ASSERT_TRUE(app.waitForStarted());
    // Up: it handles SIGTERM itself (its caught signals say so).
    ASSERT_TRUE(waitFor([&] { return catchesSigterm(app.processId()); }, 10000));
    ::kill(pid_t(app.processId()), SIGTERM);
    ::kill(pid_t(app.processId()), SIGINT);
    // SIGTERM and SIGINT have gone out back to back. NormalExit with code 0 shows that neither
    // signal's default action ended the process, and the single exit line that the second did not
    // start another close.
    ASSERT_TRUE(app.waitForFinished(15000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_EQ(sessionLog().count(QStringLiteral(": Exit")), 1) << sessionLog().toStdString();
    EXPECT_TRUE(processesOf(kAgentExecutable).isEmpty());
}

// One application per user session: a second start hands its arguments to
// the first and ends; after the first was killed (its socket file left
// behind) a start is a normal start. The login agent's "is it running"
// check is the same instance lock.
TEST_F(AppProcessTest, ASecondStartHandsItsArgumentsOverAndAStartAfterAKillIsNormal) {
    CPreferencesDomain prefs(CBackupContainer::getApplicationID());
    prefs.setValue(QStringLiteral("UseAgent"), false);
    ASSERT_TRUE(prefs.synchronize());
    EXPECT_FALSE(CSingleInstance::isRunning());
    QProcess first;
    first.setProcessEnvironment(environment());
    first.start(kAppExecutable, {QStringLiteral("-hide")});
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(waitFor([&] { return catchesSigterm(first.processId()); }, 10000));
    EXPECT_TRUE(CSingleInstance::isRunning());

    QProcess second;
    second.setProcessEnvironment(environment());
    second.start(kAppExecutable, {QStringLiteral("--show"), QStringLiteral("Docs")});
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_EQ(processesOf(kAppExecutable), QList<qint64>{first.processId()});
    ::kill(pid_t(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(15000));
    // The arguments arrive joined by spaces and without the program's name.
    EXPECT_TRUE(sessionLog().contains(QStringLiteral("Started again with: --show Docs"))) << sessionLog().toStdString();
    EXPECT_FALSE(CSingleInstance::isRunning());

    // Killed outright: the socket file stays; the next start takes over.
    QProcess killed;
    killed.setProcessEnvironment(environment());
    killed.start(kAppExecutable, {QStringLiteral("-hide")});
    ASSERT_TRUE(waitFor([&] { return catchesSigterm(killed.processId()); }, 10000));
    ::kill(pid_t(killed.processId()), SIGKILL);
    // waitForFinished also reaps the killed child, so the checks below meet a process that is
    // truly gone.
    ASSERT_TRUE(killed.waitForFinished(15000));
    ASSERT_TRUE(QFileInfo::exists(CSingleInstance::serverName()));
    // The socket file alone must not count as a running application, or a start after a crash
    // would find itself second.
    EXPECT_FALSE(CSingleInstance::isRunning());
    QProcess next;
    next.setProcessEnvironment(environment());
    next.start(kAppExecutable, {QStringLiteral("-hide")});
    ASSERT_TRUE(waitFor([&] { return catchesSigterm(next.processId()); }, 10000));
    EXPECT_TRUE(CSingleInstance::isRunning());
    // And it answers a later start.
    QProcess later;
    later.setProcessEnvironment(environment());
    later.start(kAppExecutable, {QStringLiteral("-hide")});
    ASSERT_TRUE(later.waitForFinished(15000));
    EXPECT_EQ(later.exitCode(), 0);
    EXPECT_EQ(processesOf(kAppExecutable), QList<qint64>{next.processId()});
    ::kill(pid_t(next.processId()), SIGTERM);
    ASSERT_TRUE(next.waitForFinished(15000));
}

}  // namespace
