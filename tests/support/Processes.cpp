#include "Processes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QList<qint64> processesRunning(const QString& executable, const QString& home) {
    QList<qint64> found;
    const QString wanted = QFileInfo(executable).canonicalFilePath();
    const QByteArray homeEntry = "HOME=" + QFile::encodeName(home);
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        const QString running = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
        if (running.isEmpty() || (running != executable && running != wanted))
            continue;
        if (!home.isEmpty()) {
            QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
            if (!environ.open(QIODevice::ReadOnly) || !environ.readAll().split('\0').contains(homeEntry))
                continue;
        }
        found.append(pid);
    }
    return found;
}
