// The per-user files that name what the user backs up are the user's alone:
// the Backups and Logs folders, the preferences file and the session logs,
// whatever the umask, and also when an earlier version left them open.
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "RegistryServicesFixture.h"
#include "Unprivileged.h"
#include "registry/CPreferencesDomain.h"

namespace {

void setMode(const QString& path, int mode) {
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0) << path.toStdString();
}

class PrivateFilesTest : public RegistryServicesTest {
protected:
    void SetUp() override {
        RegistryServicesTest::SetUp();
        m_nSavedMask = ::umask(022);
    }
    void TearDown() override {
        ::umask(m_nSavedMask);
        RegistryServicesTest::TearDown();
    }
    QString preferencesFile() const {
        return homePath(QStringLiteral("Library/Preferences/com.quorvane.VelmoraKastell.plist"));
    }
    mode_t m_nSavedMask = 0;
};

TEST_F(PrivateFilesTest, BackupsAndLogsFoldersAreTheOwnersAlone) {
    CBackupContainer::checkCreateAppSupportPath();
    EXPECT_EQ(modeOf(CBackupContainer::getBackupsPath()), 0700);
    EXPECT_EQ(modeOf(CBackupContainer::getLogsPath()), 0700);
    // The shared folders of the home are not the system's to narrow.
    EXPECT_EQ(modeOf(homePath(QStringLiteral("Library"))), 0755);
    EXPECT_EQ(modeOf(CBackupContainer::getPreferencesPath()), 0755);

    // Left open by an earlier version: narrowed at the next start.
    setMode(CBackupContainer::getBackupsPath(), 0755);
    setMode(CBackupContainer::getLogsPath(), 0775);
    writeFile(QStringLiteral("Library/Application Support/Velmora Kastell/Backups/Docs.bif"), "info");
    CBackupContainer::checkCreateAppSupportPath();
    EXPECT_EQ(modeOf(CBackupContainer::getBackupsPath()), 0700);
    EXPECT_EQ(modeOf(CBackupContainer::getLogsPath()), 0700);
    EXPECT_EQ(readFile(CBackupContainer::getBackupsPath() + QStringLiteral("/Docs.bif")), QByteArray("info"));
}

TEST_F(PrivateFilesTest, ThePreferencesFileIsTheOwnersAlone) {
    ASSERT_TRUE(registry.savePreferences());
    EXPECT_EQ(modeOf(preferencesFile()), 0600);
    // A later save replaces the file and keeps the mode.
    registry.m_nLogDetailsLevel = 2;
    ASSERT_TRUE(registry.savePreferences());
    EXPECT_EQ(modeOf(preferencesFile()), 0600);
    // A file an earlier version wrote for everyone to read is narrowed.
    setMode(preferencesFile(), 0644);
    registry.m_nLogDetailsLevel = 1;
    ASSERT_TRUE(registry.savePreferences());
    EXPECT_EQ(modeOf(preferencesFile()), 0600);
    // The preference itself: on by default, and read back as saved.
    EXPECT_TRUE(registry.m_bPrivateBackups);
    registry.m_bPrivateBackups = false;
    ASSERT_TRUE(registry.savePreferences());
    registry.m_bPrivateBackups = true;
    registry.loadPreferences(QString());
    EXPECT_FALSE(registry.m_bPrivateBackups);
    // Other programs' domains written through the same store too.
    CPreferencesDomain loginwindow(QStringLiteral("loginwindow"));
    loginwindow.setValue(QStringLiteral("Key"), 1);
    ASSERT_TRUE(loginwindow.synchronize());
    EXPECT_EQ(modeOf(homePath(QStringLiteral("Library/Preferences/loginwindow.plist"))), 0600);
}

TEST_F(PrivateFilesTest, SessionLogsAreTheOwnersAlone) {
    CBackupContainer::checkCreateAppSupportPath();
    // Logs of other runs under the names this run could take (runs started
    // in the same second): each is kept as it is, and this run's log goes
    // beside them under a name of its own, for the owner alone.
    const QDateTime now = QDateTime::currentDateTime();
    QStringList others;
    for (int second = 0; second <= 2; ++second) {
        const QString path = CBackupContainer::makeLogFilePath(now.addSecs(second));
        others << path << path.chopped(4) + QStringLiteral("-2.txt");
    }
    for (const QString& other : others) {
        writeFile(other.mid(homePath().size() + 1), "an older run\n");
        setMode(other, 0644);
    }
    registry.traceToLog("Session started\n");
    ASSERT_NE(registry.m_pLogFile, nullptr);
    const QString path = registry.m_sLogFilePath;
    registry.closeLog();
    EXPECT_FALSE(others.contains(path)) << path.toStdString();
    EXPECT_TRUE(path.endsWith(QStringLiteral("-3.txt"))) << path.toStdString();
    EXPECT_EQ(readFile(path), QByteArray("Session started\n"));
    EXPECT_EQ(modeOf(path), 0600);
    for (const QString& other : others)
        EXPECT_EQ(readFile(other), QByteArray("an older run\n")) << other.toStdString();

    QFile::remove(path);
    registry.traceToLog("Session started\n");
    const QString fresh = registry.m_sLogFilePath;
    registry.closeLog();
    EXPECT_EQ(modeOf(fresh), 0600);
}

}  // namespace
