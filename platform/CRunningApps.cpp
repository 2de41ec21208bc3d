/*
 * Walks the numeric folders of /proc, keeps those owned by this user, and maps each executable
 * link to its bundle. The result is a snapshot, since processes may start or end during the walk.
 */
#include "platform/CRunningApps.h"

#include <QDir>
#include <QFileInfo>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/CMainBundle.h"

QStringList CRunningApps::bundlePaths() {
    QStringList bundles;
    const QString self = QString::number(getpid());
    const uid_t uid = getuid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : entries) {
        bool numeric = false;
        pid.toInt(&numeric);
        if (!numeric || pid == self)
            continue;
        const QString procDir = QStringLiteral("/proc/") + pid;
        struct stat st {};
        // A process may have ended since the listing; stat then fails and it is skipped.
        if (::stat(QFile::encodeName(procDir).constData(), &st) != 0 || st.st_uid != uid)
            continue;
        // A process that has ended, or one of another user, gives no target.
        QString exe = QFileInfo(procDir + QStringLiteral("/exe")).symLinkTarget();
        // Linux adds this 10-character suffix once the running file is unlinked, for example when
        // it was replaced; the bundle path is still wanted.
        if (exe.endsWith(QLatin1String(" (deleted)")))
            exe.chop(10);
        const QString bundle = CMainBundle::bundlePathForExecutable(exe);
        if (!bundle.isEmpty() && !bundles.contains(bundle))
            bundles.append(bundle);
    }
    return bundles;
}
