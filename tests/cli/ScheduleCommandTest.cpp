#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

#include "TempHome.h"
#include "core/CBackup.h"
#include "core/CBackupItem.h"
#include "registry/CBackupContainer.h"

namespace {

class ScheduleCommandTest : public TempHome {
protected:
    // A scheduled daily backup of its own small folder, due when its last
    // build is two days old, not due when it was an hour ago (and its time
    // of day is hours away).
    void writeBackup(const QString& name, bool due) {
        const QString source = homePath(QStringLiteral("src/") + name);
        writeFile(QStringLiteral("src/") + name + QStringLiteral("/file.txt"), name.toUtf8());
        CObjPointer<CBackup> b(new CBackup(name));
        b->setDestPath(homePath(QStringLiteral("Backups")));
        b->addItemFromDisk(source);
        b->m_bScheduled = true;
        b->m_nIntervalType = intervalDaily;
        const QDateTime now = QDateTime::currentDateTime();
        const QTime away = now.time().addSecs(6 * 3600);
        b->m_nTimeHH = qint16(away.hour());
        b->m_nTimeMM = qint16(away.minute());
        b->setLastBuiltDate(now.addSecs(due ? -2 * 86400 : -3600));
        ASSERT_TRUE(b->save());
    }

    QStringList archivesOf(const QString& name) const {
        return QDir(homePath(QStringLiteral("Backups/") + name)).entryList({QStringLiteral("*n.tgz")}, QDir::Files);
    }

    int kastell(const QStringList& args, QString* out, QString* err) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), homePath());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(KASTELL), args);
        EXPECT_TRUE(p.waitForFinished(60000));
        *out = QString::fromUtf8(p.readAllStandardOutput());
        *err = QString::fromUtf8(p.readAllStandardError());
        return p.exitCode();
    }
};

}  // namespace

TEST_F(ScheduleCommandTest, OnceBuildsTheDueBackupsOneAfterTheOther) {
    writeBackup(QStringLiteral("Alpha"), true);
    writeBackup(QStringLiteral("Beta"), true);
    writeBackup(QStringLiteral("Gamma"), false);
    QString out, err;
    EXPECT_EQ(kastell({QStringLiteral("schedule"), QStringLiteral("--once")}, &out, &err), 0) << err.toStdString();
    EXPECT_EQ(out.trimmed(), QStringLiteral("2"));
    EXPECT_EQ(archivesOf(QStringLiteral("Alpha")).size(), 1);
    EXPECT_EQ(archivesOf(QStringLiteral("Beta")).size(), 1);
    EXPECT_TRUE(archivesOf(QStringLiteral("Gamma")).isEmpty());

    // One after the other: the first build ends before the second begins.
    // (The tick queues in registry order and the queue is taken from its
    // end, so the last due backup is built first.)
    const qsizetype firstStart = err.indexOf(QLatin1String("Building backup \""));
    const qsizetype firstEnd = err.indexOf(QLatin1String("has succeeded"));
    const qsizetype secondStart = err.indexOf(QLatin1String("Building backup \""), firstStart + 1);
    ASSERT_GE(firstStart, 0) << err.toStdString();
    EXPECT_LT(firstStart, firstEnd);
    EXPECT_LT(firstEnd, secondStart);
    EXPECT_EQ(err.count(QLatin1String("has succeeded")), 2);

    // Built now, neither is due at the next check.
    EXPECT_EQ(kastell({QStringLiteral("schedule"), QStringLiteral("--once")}, &out, &err), 0);
    EXPECT_EQ(out.trimmed(), QStringLiteral("0"));
    EXPECT_EQ(archivesOf(QStringLiteral("Alpha")).size(), 1);
}

TEST_F(ScheduleCommandTest, SwitchedOffSchedulingBuildsNothing) {
    writeBackup(QStringLiteral("Alpha"), true);
    CBackupContainer& registry = CBackupContainer::m_globalBackupContainer;
    registry.m_bScheduleEnabled = false;
    ASSERT_TRUE(registry.savePreferences());
    registry.m_bScheduleEnabled = true;
    QString out, err;
    EXPECT_EQ(kastell({QStringLiteral("schedule"), QStringLiteral("--once")}, &out, &err), 2);
    EXPECT_TRUE(err.contains(QLatin1String("ScheduleEnabled")));
    EXPECT_TRUE(archivesOf(QStringLiteral("Alpha")).isEmpty());
}
