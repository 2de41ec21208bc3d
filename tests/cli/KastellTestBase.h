#pragma once
// End-to-end tests of the kastell program: the built binary runs in the
// fixture's temporary HOME, with real GNU tar and real files.
#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>
#include <unistd.h>

#include "TempHome.h"
#include "registry/CBackupContainer.h"

class KastellTestBase : public TempHome {
protected:
    struct Run {
        int rc = -1;
        QString out;
        QString err;
        // The lines of standard output, without the last line break.
        QStringList lines() const { return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    };

    // Runs kastell with args; standard input is closed (no terminal).
    Run kastell(const QStringList& args) {
        QProcess p;
        start(p, args);
        p.closeWriteChannel();
        return finish(p);
    }

    // Runs program (a wrapper that runs kastell, such as nsenter into a
    // mount namespace) with argv in the fixture's HOME; standard input is
    // closed.
    Run runVia(const QString& program, const QStringList& argv) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), homePath());
        p.setProcessEnvironment(env);
        p.start(program, argv);
        EXPECT_TRUE(p.waitForStarted());
        p.closeWriteChannel();
        return finish(p);
    }

    void start(QProcess& p, const QStringList& args) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), homePath());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(KASTELL), args);
        EXPECT_TRUE(p.waitForStarted());
    }

    Run finish(QProcess& p) {
        Run run;
        EXPECT_TRUE(p.waitForFinished(600000));
        run.rc = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        run.out = QString::fromUtf8(p.readAllStandardOutput());
        run.err = QString::fromUtf8(p.readAllStandardError());
        return run;
    }

    // A small tree with a name with blanks and a nested folder:
    // ~/Data/Tree/{a.txt, name with blanks.txt, sub/b.txt}.
    QString makeTree() {
        writeFile(QStringLiteral("Data/Tree/a.txt"), "alpha\n");
        writeFile(QStringLiteral("Data/Tree/name with blanks.txt"), "blanks\n");
        writeFile(QStringLiteral("Data/Tree/sub/b.txt"), "beta\n");
        return homePath(QStringLiteral("Data/Tree"));
    }

    // A backup of the tree with its location in ~/Out; answers its name.
    QString newBackup(const QStringList& setOptions = {}) {
        const Run made = kastell({QStringLiteral("new"), makeTree()});
        EXPECT_EQ(made.rc, 0) << made.err.toStdString();
        const QString name = made.out.trimmed();
        const Run set = kastell(
            QStringList{QStringLiteral("set"), name, QStringLiteral("--dest"), homePath(QStringLiteral("Out"))} +
            setOptions);
        EXPECT_EQ(set.rc, 0) << set.err.toStdString();
        return name;
    }

    QString backupsFolder() const { return CBackupContainer::getBackupsPath(); }
    QString archiveFolder(const QString& name) const { return homePath(QStringLiteral("Out/") + name); }

    // A file of written zeros, which keeps tar and its compressor busy a
    // while (holes would not: tar stores a sparse file's holes as a map).
    static bool writeZeros(const QString& path, qint64 bytes) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        const QByteArray zeros(1 << 20, '\0');
        for (qint64 written = 0; written < bytes; written += zeros.size()) {
            if (file.write(zeros) != zeros.size())
                return false;
        }
        return true;
    }

    // The archive files in the backup's folder (volumes included), sorted.
    QStringList archiveFiles(const QString& name) const {
        return QDir(archiveFolder(name))
            .entryList({QStringLiteral("full*"), QStringLiteral("incr*"), QStringLiteral("vers*")}, QDir::Files,
                       QDir::Name);
    }

    // Member names of an archive, by GNU tar.
    static QStringList tarMembers(const QString& archive) {
        QProcess tar;
        tar.start(QStringLiteral("tar"), {QStringLiteral("-tf"), archive});
        EXPECT_TRUE(tar.waitForFinished(60000));
        QStringList members =
            QString::fromUtf8(tar.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (QString& m : members) {
            while (m.endsWith(QLatin1Char('/')))
                m.chop(1);
        }
        return members;
    }

    // Every file below HOME with its contents, except the session logs and
    // the backups' lock files (the programs' bookkeeping).
    QMap<QString, QByteArray> snapshot() const {
        QMap<QString, QByteArray> files;
        QDirIterator it(homePath(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!path.contains(QLatin1String("/Logs/")) && !path.contains(QLatin1String("/Locks/")))
                files.insert(path, readFile(path));
        }
        return files;
    }

    // The files added, removed or changed between two snapshots.
    static QStringList changed(const QMap<QString, QByteArray>& before, const QMap<QString, QByteArray>& after) {
        QStringList paths;
        for (auto it = after.begin(); it != after.end(); ++it) {
            if (!before.contains(it.key()) || before.value(it.key()) != it.value())
                paths.append(it.key());
        }
        for (auto it = before.begin(); it != before.end(); ++it) {
            if (!after.contains(it.key()))
                paths.append(it.key());
        }
        return paths;
    }

    // fusefat's path when this machine can mount a FAT image in a private
    // mount namespace (root, /dev/fuse, fusefat and mkfs.fat), else empty.
    static QString fusefatTool() {
        const QString fusefat = QStandardPaths::findExecutable(QStringLiteral("fusefat"));
        if (::geteuid() != 0 || fatFormatter().isEmpty() || !QFileInfo::exists(QStringLiteral("/dev/fuse")))
            return {};
        return fusefat;
    }
    static QString fatFormatter() {
        return QStandardPaths::findExecutable(QStringLiteral("mkfs.fat"),
                                              {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    }
    // A 16 MiB FAT file system in the file image; false (with the reason
    // in *error) when it could not be made.
    static bool makeFatImage(const QString& image, const QString& label, QString* error) {
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(16 * 1024 * 1024)) {
            *error = file.errorString();
            return false;
        }
        file.close();
        QProcess format;
        format.start(fatFormatter(), {QStringLiteral("-n"), label, image});
        if (!format.waitForFinished(60000) || format.exitCode() != 0) {
            *error = QString::fromLocal8Bit(format.readAllStandardError());
            return false;
        }
        return true;
    }
    // Runs sh -c script (its arguments $1... from args) in a private mount
    // namespace, with HOME the test's; mounts made there end with it.
    Run inMountNamespace(const QString& script, const QStringList& args) {
        QProcess sandbox;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), homePath());
        sandbox.setProcessEnvironment(env);
        sandbox.start(QStringLiteral("unshare"),
                      QStringList{QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"),
                                  QStringLiteral("sh"), QStringLiteral("-c"), script, QStringLiteral("sh")} +
                          args);
        EXPECT_TRUE(sandbox.waitForStarted());
        sandbox.closeWriteChannel();
        return finish(sandbox);
    }

    // Waits until the clock shows the next second: archive names carry the
    // time to the second, and two builds must not share one.
    static void nextSecond() {
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        while (QDateTime::currentSecsSinceEpoch() == now)
            QThread::msleep(20);
    }
};
