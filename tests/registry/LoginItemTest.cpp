/*
 * Checks installAgentLoginItem() by its three effects: the login item list in the "loginwindow"
 * preferences domain, the autostart entry and the started agent program. The fixture puts a test
 * program in the agent's place inside a bundle below a temporary home and tells it through
 * environment variables where to record its start. Each test prepares the shared registry object
 * and the list, makes the call, then reads the results back through a new domain object, the text
 * of the desktop file, the process list or the record file.
 */
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

#include "EventLoopWait.h"
#include "Processes.h"
#include "TempHome.h"
#include "core/CPropertyList.h"
#include "registry/CBackupContainer.h"
#include "registry/CPreferencesDomain.h"

namespace {

class LoginItemTest : public TempHome {
protected:
    CBackupContainer& registry = CBackupContainer::m_globalBackupContainer;
    QString m_sRecord;

    void SetUp() override {
        TempHome::SetUp();
        // An application bundle whose agent records that it was started.
        registry.m_sAppFullPath = homePath(QStringLiteral("Apps/Velmora $Kastell \"beta\" 100%.app"));
        // getAgentPath() is derived from m_sAppFullPath, so the field has to be set first. The
        // blank, "$", quotes and "%" in the bundle's name are there for the escaping that
        // autostartProgram() undoes.
        const QString macos = registry.getAgentPath() + QStringLiteral("/Contents/MacOS");
        ASSERT_TRUE(QDir().mkpath(macos));
        ASSERT_TRUE(QFile::copy(QStringLiteral(VK_FAKEAPP), macos + QStringLiteral("/VelmoraKastellAgent")));
        m_sRecord = homePath(QStringLiteral("agent-starts.txt"));
        // A child process gets its environment when it starts, so this has to be set before any
        // launch.
        qputenv("VK_FAKEAPP_RECORD", QFile::encodeName(m_sRecord));
        qputenv("VK_FAKEAPP_SECONDS", "0");
        // A value inherited from the session would lead the autostart entry out of the temporary
        // home; without one the folder is .config below it.
        qunsetenv("XDG_CONFIG_HOME");
    }

    void TearDown() override {
        qunsetenv("VK_FAKEAPP_RECORD");
        qunsetenv("VK_FAKEAPP_SECONDS");
        TempHome::TearDown();
    }

    // A new domain object per call sees what has reached the file, not another object's pending
    // changes. A missing key gives an empty list.
    static QVariantList loginItems() {
        return CPreferencesDomain(QStringLiteral("loginwindow"))
            .copyValue(QStringLiteral("AutoLaunchedApplicationDictionary"))
            .toList();
    }

    static void setLoginItems(const QVariantList& items) {
        CPreferencesDomain domain(QStringLiteral("loginwindow"));
        domain.setValue(QStringLiteral("AutoLaunchedApplicationDictionary"), items);
        // A failure here leaves only this helper; the calling test goes on.
        ASSERT_TRUE(domain.synchronize());
    }

    // The agent's program in the bundle, and whether it runs now.
    QString agentExecutable() const {
        return registry.getAgentPath() + QStringLiteral("/Contents/MacOS/VelmoraKastellAgent");
    }
    bool agentRunning() const { return !processesRunning(agentExecutable(), homePath()).isEmpty(); }

    // The launch may return before the record is written, so this polls for up to 5 seconds. A
    // test that expects no start would wait the full time and looks for the file directly instead.
    bool agentStarted() const {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 5000) {
            if (QFile::exists(m_sRecord))
                return true;
            QThread::msleep(20);
        }
        return false;
    }

    // The Exec value of the autostart entry, unescaped and unquoted.
    QString autostartProgram() const {
        const QString text = QString::fromUtf8(readFile(CBackupContainer::getAutostartEntryPath()));
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            if (!line.startsWith(QLatin1String("Exec=")))
                continue;
            QString value = line.mid(5);
            // Two layers come off, the outer one first: "100%%" becomes "100%" and two backslashes
            // before "$" become one, which the loop below then drops.
            value.replace(QStringLiteral("%%"), QStringLiteral("%"));
            value.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
            if (!value.startsWith(QLatin1Char('"')) || !value.endsWith(QLatin1Char('"')))
                return {};
            QString program;
            // Runs between the quotes. A backslash is skipped and the character after it taken as
            // it is; even one just before the closing quote stays in range, as i then reaches
            // size() - 1.
            for (qsizetype i = 1; i + 1 < value.size(); ++i) {
                if (value.at(i) == QLatin1Char('\\'))
                    ++i;
                program += value.at(i);
            }
            return program;
        }
        return {};
    }
};

}  // namespace

TEST_F(LoginItemTest, FirstQuitAddsTheAgentAndStartsIt) {
    EXPECT_TRUE(registry.installAgentLoginItem());
    const QVariantList items = loginItems();
    ASSERT_EQ(items.size(), 1);
    const QVariantMap entry = items.first().toMap();
    EXPECT_EQ(entry.value(QStringLiteral("Path")).toString(), registry.getAgentPath());
    EXPECT_TRUE(entry.value(QStringLiteral("Path")).toString().endsWith(QLatin1String("VelmoraKastellAgent.app")));
    EXPECT_EQ(entry.value(QStringLiteral("Hide")), QVariant(false));
    EXPECT_EQ(autostartProgram(), registry.getAgentPath() + QStringLiteral("/Contents/MacOS/VelmoraKastellAgent"));
    EXPECT_EQ(CBackupContainer::getAutostartEntryPath(),
              homePath(QStringLiteral(".config/autostart/VelmoraKastellAgent.desktop")));
    EXPECT_TRUE(agentStarted());
}

TEST_F(LoginItemTest, EarlierInstallationsGoOthersStay) {
    const QVariantMap other{{QStringLiteral("Path"), QStringLiteral("/usr/bin/other.app")},
                            {QStringLiteral("Hide"), true}};
    const QVariantMap old{{QStringLiteral("Path"), QStringLiteral("/old/place/VelmoraKastellAgent.app")}};
    // Four items go in and three come out: both old agents are dropped although their folder
    // differs from the present one, the foreign items keep their order, and the present agent
    // comes last.
    setLoginItems({other, old, QStringLiteral("not a dictionary"), old});
    registry.installAgentLoginItem();
    registry.installAgentLoginItem();  // twice: still one entry
    const QVariantList items = loginItems();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0].toMap(), other);
    EXPECT_EQ(items[1].toString(), QStringLiteral("not a dictionary"));
    EXPECT_EQ(items[2].toMap().value(QStringLiteral("Path")).toString(), registry.getAgentPath());
}

TEST_F(LoginItemTest, UseAgentOffRemovesEverythingAndStartsNothing) {
    // An agent that stays: it runs as soon as the launch has returned, which
    // the check at the end relies on.
    qputenv("VK_FAKEAPP_SECONDS", "30");
    registry.installAgentLoginItem();
    const QList<qint64> agents = processesRunning(agentExecutable(), homePath());
    EXPECT_EQ(agents.size(), 1);
    ASSERT_TRUE(agentStarted());
    for (const qint64 pid : agents)
        ::kill(pid_t(pid), SIGTERM);
    // The old process has to be gone, or the check at the end would take it for a new one. Its
    // record was awaited above, so it cannot reappear after the removal below.
    ASSERT_TRUE(spinUntil([&] { return !agentRunning(); }, 10000)) << "the agent started above ends";
    QFile::remove(m_sRecord);
    const QVariantMap other{{QStringLiteral("Path"), QStringLiteral("/usr/bin/other.app")}};
    setLoginItems(loginItems() << other);
    registry.m_bUseAgent = false;
    // The removal is done although the result is false.
    EXPECT_FALSE(registry.installAgentLoginItem());
    EXPECT_EQ(loginItems(), QVariantList{other});
    EXPECT_FALSE(QFile::exists(CBackupContainer::getAutostartEntryPath()));
    // A launch has executed the agent's program by the time it returns, and
    // the agent records its start before it ends: no agent running now and
    // no record means none was launched.
    EXPECT_FALSE(agentRunning());
    EXPECT_FALSE(QFile::exists(m_sRecord));
}

TEST_F(LoginItemTest, WithoutAKnownApplicationNothingIsAdded) {
    registry.m_sAppFullPath.clear();
    EXPECT_TRUE(registry.getAgentPath().isNull());
    EXPECT_FALSE(registry.installAgentLoginItem());
    EXPECT_TRUE(loginItems().isEmpty());
    EXPECT_FALSE(QFile::exists(CBackupContainer::getAutostartEntryPath()));
}

TEST_F(LoginItemTest, AutostartFolderFollowsXdgConfigHome) {
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(homePath(QStringLiteral("cfg"))));
    EXPECT_EQ(CBackupContainer::getAutostartEntryPath(),
              homePath(QStringLiteral("cfg/autostart/VelmoraKastellAgent.desktop")));
    // The XDG rules demand an absolute path, so a relative value counts as none.
    qputenv("XDG_CONFIG_HOME", "relative/is/ignored");
    EXPECT_EQ(CBackupContainer::getAutostartEntryPath(),
              homePath(QStringLiteral(".config/autostart/VelmoraKastellAgent.desktop")));
    qunsetenv("XDG_CONFIG_HOME");
}
