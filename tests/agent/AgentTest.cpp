#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include "TempHome.h"
#include "agent/CAgent.h"
#include "core/CPropertyList.h"
#include "registry/CBackupContainer.h"

namespace {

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
        const QString macos = m_sBundle + QStringLiteral("/Contents/MacOS");
        ASSERT_TRUE(QDir().mkpath(macos));
        ASSERT_TRUE(QFile::copy(QStringLiteral(VK_FAKEAPP), macos + QStringLiteral("/Velmora Kastell")));
        QFile::setPermissions(macos + QStringLiteral("/Velmora Kastell"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        ASSERT_TRUE(CPropertyList::writeFile(
            m_sBundle + QStringLiteral("/Contents/Info.plist"),
            QVariantMap{{QStringLiteral("CFBundleIdentifier"), CBackupContainer::getApplicationID()}}));
        m_sRecord = homePath(QStringLiteral("launches.txt"));
        registry.m_nBackupInfoFormat = 0;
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

    // A scheduled daily backup; due when its last build is over a day old.
    void writeBackup(const QString& name, bool scheduled, bool due) {
        CObjPointer<CBackup> b(new CBackup(name));
        b->m_bScheduled = scheduled;
        b->m_nIntervalType = intervalWeekly;
        const QDateTime now = QDateTime::currentDateTime();
        b->m_nWeekDay = qint16((now.date().dayOfWeek() + 3) % 7);  // another day
        b->setLastBuiltDate(now.addSecs(due ? -8 * 86400 : -3600));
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
