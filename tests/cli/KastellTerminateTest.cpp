#include <QDir>
#include <QFile>
#include <csignal>

#include "KastellTestBase.h"

namespace {

using KastellTerminateTest = KastellTestBase;

// The process id of the child of parent whose command is name, or 0.
qint64 childNamed(qint64 parent, const QByteArray& name) {
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // "pid (comm) state ppid ...": comm may hold blanks, so from the last ")".
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        if (rest.size() > 1 && rest.at(1).toLongLong() == parent && line.mid(open + 1, close - open - 1) == name)
            return pid;
    }
    return 0;
}

TEST_F(KastellTerminateTest, ATarKilledFromOutsideIsReportedAndNotRecorded) {
    // A large sparse file keeps tar busy compressing long after it started.
    const QString name = newBackup();
    QFile big(homePath(QStringLiteral("Data/Tree/big.bin")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(qint64(8) * 1024 * 1024 * 1024));
    big.close();

    QProcess p;
    start(p, {QStringLiteral("build"), name});
    qint64 tar = 0;
    while (tar == 0 && p.state() == QProcess::Running) {
        tar = childNamed(p.processId(), "tar");
        if (tar == 0)
            QThread::msleep(5);
    }
    ASSERT_NE(tar, 0) << "tar never ran";
    // Killed once it has written part of the archive.
    while (archiveFiles(name).isEmpty() && p.state() == QProcess::Running)
        QThread::msleep(5);
    ASSERT_FALSE(archiveFiles(name).isEmpty()) << "tar wrote no archive";
    ::kill(pid_t(tar), SIGTERM);
    const Run run = finish(p);
    EXPECT_NE(run.rc, 0);
    EXPECT_EQ(run.rc, 2);
    EXPECT_TRUE(run.err.contains(QLatin1String("Terminated"))) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(QLatin1String("has succeeded"))) << run.err.toStdString();
    // No archive is recorded, the cut-off one is gone, and the backup was
    // never built.
    EXPECT_TRUE(archiveFiles(name).isEmpty()) << archiveFiles(name).join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(kastell({QStringLiteral("archives"), name}).out.isEmpty());
    EXPECT_TRUE(kastell({QStringLiteral("show"), name}).lines().contains(QStringLiteral("last built: never")));
}

}  // namespace
