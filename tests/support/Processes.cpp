/*
 * Answers questions about running processes by reading /proc. Processes come and go while it is
 * read, so an entry that can no longer be opened counts as no match rather than as an error.
 */
#include "Processes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QList<qint64> processIds() {
    QList<qint64> ids;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        // Keeps the process folders and drops others such as "sys".
        if (number)
            ids.append(pid);
    }
    return ids;
}

bool processParent(qint64 pid, qint64* parent, QByteArray* command) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // "pid (comm) state ppid ...": comm may hold blanks and ")", so from the last ")".
    const QByteArray line = stat.readAll();
    const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
    if (open < 0 || close < open)
        return false;
    // Skips the ")" and the blank after it. For "42 (a) b) S 7 1" the rest is "S", "7", "1", so
    // the parent is 7.
    const QList<QByteArray> rest = line.mid(close + 2).split(' ');
    if (rest.size() < 2)
        return false;
    *parent = rest.at(1).toLongLong();
    if (command)
        *command = line.mid(open + 1, close - open - 1);
    return true;
}

QList<qint64> processesRunning(const QString& executable, const QString& home) {
    QList<qint64> found;
    const QString wanted = QFileInfo(executable).canonicalFilePath();
    const QByteArray homeEntry = "HOME=" + QFile::encodeName(home);
    for (const qint64 pid : processIds()) {
        // The link reads as empty when the process has gone or may not be inspected.
        const QString running = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
        if (running.isEmpty() || (running != executable && running != wanted))
            continue;
        if (!home.isEmpty()) {
            QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
            // Entries are separated by null bytes and compared whole, so HOME=/tmp/a does not
            // match HOME=/tmp/ab.
            if (!environ.open(QIODevice::ReadOnly) || !environ.readAll().split('\0').contains(homeEntry))
                continue;
        }
        found.append(pid);
    }
    return found;
}
