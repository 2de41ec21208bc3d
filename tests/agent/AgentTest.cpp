#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

#include "EventLoopWait.h"
#include "PrivateSessionBus.h"
#include "Processes.h"
#include "TempHome.h"
#include "agent/CAgent.h"
#include "core/CPropertyList.h"
#include "platform/CSessionLock.h"
#include "registry/CBackupContainer.h"
#include "registry/CBackupStates.h"

namespace {

// The identifier of the tests' application bundles: a copy of the real
// application running for the same user is another application to them.
const QString kTestIdentifier = QStringLiteral("com.quorvane.VelmoraKastell.tests");

// Runs the real agent in the temporary HOME against a bundle made by the
// test, whose application records its arguments and stays running a while.
class AgentTest : public TempHome {
protected:
    CBackupContainer& registry = CBackupContainer::m_globalBackupContainer;
    QString m_sBundle;
    QString m_sRecord;

    void SetUp() override {
        TempHome::SetUp();
        m_sBundle = homePath(QStringLiteral("Apps/My \"Kastell\" 'copy' App.app"));
        makeBundle(m_sBundle, kTestIdentifier);
        m_sRecord = homePath(QStringLiteral("launches.txt"));
        registry.m_nBackupInfoFormat = 0;
        registry.m_sAppFullPath = m_sBundle;
    }

    void TearDown() override {
        registry.m_sAppFullPath.clear();
        registry.m_bUseAgent = false;
        TempHome::TearDown();
    }

    // An application bundle whose executable is the stand-in application.
    static void makeBundle(const QString& bundle, const QString& identifier) {
        const QString macos = bundle + QStringLiteral("/Contents/MacOS");
        ASSERT_TRUE(QDir().mkpath(macos));
        ASSERT_TRUE(QFile::copy(QStringLiteral(VK_FAKEAPP), macos + QStringLiteral("/Velmora Kastell")));
        QFile::setPermissions(macos + QStringLiteral("/Velmora Kastell"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        ASSERT_TRUE(CPropertyList::writeFile(bundle + QStringLiteral("/Contents/Info.plist"),
                                             QVariantMap{{QStringLiteral("CFBundleIdentifier"), identifier}}));
    }

    void writePreferences(bool scheduleEnabled, bool withAppPath) {
        QVariantMap prefs{{QStringLiteral("ScheduleEnabled"), scheduleEnabled}, {QStringLiteral("UseAgent"), true}};
        if (withAppPath)
            prefs.insert(QStringLiteral("AppFullPath"), m_sBundle);
        QDir().mkpath(CBackupContainer::getPreferencesPath());
        ASSERT_TRUE(CPropertyList::writeFile(CBackupContainer::getPreferencesPath() + QLatin1Char('/') +
                                                 CBackupContainer::getApplicationID() + QStringLiteral(".plist"),
                                             prefs));
    }

    // A scheduled weekly backup on another day of the week; due when its
    // last build is over a week old, overdue (and due) past two weeks.
    void writeBackup(const QString& name, bool scheduled, bool due, int daysOld = 8) {
        CObjPointer<CBackup> b(new CBackup(name));
        b->m_bScheduled = scheduled;
        b->m_nIntervalType = intervalWeekly;
        const QDateTime now = QDateTime::currentDateTime();
        b->m_nWeekDay = qint16((now.date().dayOfWeek() + 3) % 7);  // another day
        b->setLastBuiltDate(now.addSecs(due ? -daysOld * 86400 : -3600));
        ASSERT_TRUE(b->save());
    }

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), homePath());
        env.insert(QStringLiteral("VK_LOG_TO_STDERR"), QStringLiteral("1"));
        env.insert(QStringLiteral("VK_AGENT_TICK_MS"), QStringLiteral("100"));
        env.insert(QStringLiteral("VK_AGENT_WAIT_MS"), QStringLiteral("200"));
        env.insert(QStringLiteral("VK_FAKEAPP_RECORD"), m_sRecord);
        env.insert(QStringLiteral("VK_FAKEAPP_SECONDS"), QStringLiteral("1.5"));
        return env;
    }

    void startAgent(QProcess& agent) {
        agent.setProcessEnvironment(environment());
        agent.setProcessChannelMode(QProcess::SeparateChannels);
        agent.start(QStringLiteral(VK_AGENT), {});
        ASSERT_TRUE(agent.waitForStarted());
    }

    // Runs the agent to its end; its log lines.
    QStringList runAgent(int* exitCode) {
        QProcess agent;
        startAgent(agent);
        EXPECT_TRUE(agent.waitForFinished(30000));
        *exitCode = agent.exitCode();
        return QString::fromUtf8(agent.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QStringList launches() const {
        return QString::fromUtf8(readFile(m_sRecord)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Starts the application of the test bundle as the user would.
    void startApplication(QProcess& app, const char* argument) {
        app.setProcessEnvironment(environment());
        app.start(m_sBundle + QStringLiteral("/Contents/MacOS/Velmora Kastell"), {QString::fromLatin1(argument)});
        ASSERT_TRUE(app.waitForStarted());
    }

    static bool waitFor(const std::function<bool()>& condition, int ms = 10000) {
        QElapsedTimer timer;
        timer.start();
        while (!condition()) {
            if (timer.elapsed() > ms)
                return false;
            QThread::msleep(20);
        }
        return true;
    }
};

}  // namespace

TEST_F(AgentTest, ScheduleOffQuitsAtOnce) {
    writePreferences(false, true);
    writeBackup(QStringLiteral("Due"), true, true);
    int rc = -1;
    EXPECT_EQ(runAgent(&rc), (QStringList{"Starting...", "Reading preferences...", "Terminating..."}));
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(launches().isEmpty());
}

TEST_F(AgentTest, NoScheduledBackupQuitsAfterLoading) {
    writePreferences(true, true);
    writeBackup(QStringLiteral("Manual"), false, true);
    int rc = -1;
    EXPECT_EQ(runAgent(&rc), (QStringList{"Starting...", "Reading preferences...", "Loading recent backups infos...",
                                          "Terminating..."}));
    EXPECT_EQ(rc, 0);
}

TEST_F(AgentTest, DueBackupStartsTheApplicationHiddenAndQuits) {
    writePreferences(true, true);
    writeBackup(QStringLiteral("Due"), true, true);
    int rc = -1;
    EXPECT_EQ(runAgent(&rc), (QStringList{"Starting...", "Reading preferences...", "Loading recent backups infos...",
                                          "Main processing..."}));
    EXPECT_EQ(rc, 0);
    ASSERT_TRUE(waitFor([&] { return !launches().isEmpty(); }));
    EXPECT_EQ(launches(), QStringList{QStringLiteral("-hide")});
}

TEST_F(AgentTest, WaitsWhileTheApplicationRunsThenQuitsWhenItReappears) {
    writePreferences(true, true);
    writeBackup(QStringLiteral("NotDue"), true, false);
    QProcess app;
    startApplication(app, "by-user");
    ASSERT_TRUE(waitFor([] { return CAgent::isKastellLaunched(); }));

    QProcess agent;
    startAgent(agent);
    // While the application runs the agent says nothing more.
    QString seen;
    auto gather = [&] {
        agent.waitForReadyRead(50);
        seen += QString::fromUtf8(agent.readAllStandardError());
    };
    ASSERT_TRUE(waitFor([&] {
        gather();
        return seen.contains(QLatin1String("Loading recent backups infos..."));
    }));
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 500)
        gather();
    EXPECT_FALSE(seen.contains(QLatin1String("Main processing...")));
    ASSERT_EQ(app.state(), QProcess::Running);
    ASSERT_TRUE(app.waitForFinished(10000));
    ASSERT_TRUE(waitFor([&] {
        gather();
        return seen.contains(QLatin1String("Main processing..."));
    }));
    EXPECT_EQ(agent.state(), QProcess::Running);  // ticking: nothing is due

    // The user starts the application: the agent quits without starting one.
    QProcess again;
    startApplication(again, "by-user-again");
    ASSERT_TRUE(agent.waitForFinished(10000));
    EXPECT_EQ(agent.exitCode(), 0);
    again.waitForFinished(10000);
    EXPECT_EQ(launches(), (QStringList{"by-user", "by-user-again"}));
}

TEST_F(AgentTest, RunningApplicationsAreFoundByIdentifier) {
    EXPECT_FALSE(CAgent::isKastellLaunched());
    QProcess app;
    startApplication(app, "x");
    EXPECT_TRUE(waitFor([] { return CAgent::isKastellLaunched(); }));
    app.kill();
    app.waitForFinished();
    EXPECT_TRUE(waitFor([] { return !CAgent::isKastellLaunched(); }));
}

TEST_F(AgentTest, AnApplicationOfAnotherIdentifierIsNotTheOneToWaitFor) {
    // The application as installed, running for the same user beside the
    // tests: the agent of the tests' bundle does not take it for its own.
    const QString installed = homePath(QStringLiteral("Apps/Velmora Kastell.app"));
    makeBundle(installed, CBackupContainer::getApplicationID());
    QProcess other;
    other.setProcessEnvironment(environment());
    other.start(installed + QStringLiteral("/Contents/MacOS/Velmora Kastell"), {QStringLiteral("installed")});
    ASSERT_TRUE(other.waitForStarted());
    EXPECT_EQ(CAgent::applicationIdentifier(), kTestIdentifier);
    EXPECT_FALSE(CAgent::isKastellLaunched());
    // Without a bundle of its own the agent looks for the application
    // identifier, and then that copy is the application.
    registry.m_sAppFullPath.clear();
    EXPECT_EQ(CAgent::applicationIdentifier(), CBackupContainer::getApplicationID());
    EXPECT_TRUE(waitFor([] { return CAgent::isKastellLaunched(); }));
    other.kill();
    other.waitForFinished();
}

TEST_F(AgentTest, OneAgentPerUser) {
    writePreferences(true, true);
    writeBackup(QStringLiteral("NotDue"), true, false);
    QProcess first;
    startAgent(first);
    QString seen;
    ASSERT_TRUE(waitFor([&] {
        first.waitForReadyRead(50);
        seen += QString::fromUtf8(first.readAllStandardError());
        return seen.contains(QLatin1String("Main processing..."));
    }));
    ASSERT_TRUE(CSessionLock::isHeld(CBackupContainer::getAgentLockName()));

    // A second agent (another login, another quit of the application)
    // leaves at once and leaves the first alone.
    int rc = -1;
    EXPECT_EQ(runAgent(&rc), (QStringList{"Starting...", "Another agent is running.", "Terminating..."}));
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    // The application, quitting, does not start another while one runs.
    // (Its login item goes below the temporary HOME.)
    struct ConfigHome {
        QByteArray saved = qgetenv("XDG_CONFIG_HOME");
        bool was = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        ~ConfigHome() { was ? qputenv("XDG_CONFIG_HOME", saved) : qunsetenv("XDG_CONFIG_HOME"); }
    } configHome;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(homePath(QStringLiteral(".config"))));
    const QString agentCopy = m_sBundle + QStringLiteral(
                                              "/Contents/Resources/VelmoraKastellAgent.app/Contents/MacOS/"
                                              "VelmoraKastellAgent");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(agentCopy).path()));
    ASSERT_TRUE(QFile::copy(QStringLiteral(VK_AGENT), agentCopy));
    registry.m_bUseAgent = true;
    EXPECT_FALSE(registry.installAgentLoginItem());
    QThread::msleep(300);
    EXPECT_TRUE(processesRunning(agentCopy, homePath()).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(CBackupContainer::getAutostartEntryPath()));  // the login item stays

    // Once the first has ended, the quitting application starts one.
    first.kill();
    ASSERT_TRUE(first.waitForFinished());
    ASSERT_TRUE(waitFor([] { return !CSessionLock::isHeld(CBackupContainer::getAgentLockName()); }));
    EXPECT_TRUE(registry.installAgentLoginItem());
    QList<qint64> started;
    EXPECT_TRUE(waitFor([&] {
        started = processesRunning(agentCopy, homePath());
        return !started.isEmpty() && CSessionLock::isHeld(CBackupContainer::getAgentLockName());
    }));
    for (const qint64 pid : started)
        ::kill(pid_t(pid), SIGKILL);
    EXPECT_TRUE(waitFor([&] { return processesRunning(agentCopy, homePath()).isEmpty(); }));
}

TEST_F(AgentTest, AloneItTellsAnOverdueBackupOnceADay) {
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isUp());
    NotificationService service;
    ASSERT_TRUE(bus.serve(&service));
    writePreferences(true, true);
    // Three weeks without a build, and its disk is not connected: the
    // agent cannot have it built, so it says so.
    {
        CObjPointer<CBackup> b(new CBackup(QStringLiteral("Away")));
        b->m_bScheduled = true;
        b->m_nIntervalType = intervalWeekly;
        b->setLocationDevice(QStringLiteral("vk-no-such-volume"), devLocalVolume);
        b->setDestPath(QStringLiteral("/mnt/vk-no-such-volume/Backups"));
        b->setLastBuiltDate(QDateTime::currentDateTime().addDays(-21));
        ASSERT_TRUE(b->save());
    }
    QString seen;
    auto runTicking = [&](QProcess& agent) {
        startAgent(agent);
        seen.clear();
        EXPECT_TRUE(spinUntil(
            [&] {
                seen += QString::fromUtf8(agent.readAllStandardError());
                return seen.contains(QLatin1String("Main processing..."));
            },
            10000));
        spinFor(1500);  // many ticks
        seen += QString::fromUtf8(agent.readAllStandardError());
        agent.kill();
        agent.waitForFinished();
    };
    QProcess agent;
    runTicking(agent);
    ASSERT_EQ(service.m_aShown.size(), 1) << seen.toStdString();
    EXPECT_EQ(service.m_aShown.first().summary, QStringLiteral("Backup overdue"));
    EXPECT_TRUE(
        service.m_aShown.first().body.startsWith(QStringLiteral("The backup \"Away\" has not been built since ")));
    EXPECT_TRUE(CBackupStates::shared().state(QStringLiteral("Away")).overdueNotified.isValid());
    EXPECT_TRUE(launches().isEmpty());

    // The same day, another agent says nothing more.
    QProcess again;
    runTicking(again);
    EXPECT_EQ(service.m_aShown.size(), 1);
}
