/*
 * Runs a callback in a forked child without root rights and reports its exit code, or -1 when the
 * child did not end normally. Two helpers open a path to other users and read back permission
 * bits.
 */
#include "Unprivileged.h"

#include <QDir>
#include <QFile>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

int runUnprivileged(const std::function<int()>& fn) {
    if (geteuid() != 0)
        return fn();
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        // The group goes first: after setuid the process may no longer change it.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(125);
        // _exit skips the exit handlers and stdio buffers copied from the parent.
        _exit(fn());
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

void makeReachable(const QString& path) {
    QString current = QDir(path).absolutePath();
    while (!current.isEmpty() && current != QLatin1String("/")) {
        struct stat st {};
        const QByteArray native = QFile::encodeName(current);
        if (::stat(native.constData(), &st) == 0)
            ::chmod(native.constData(), (st.st_mode & 07777) | S_IXOTH | S_IROTH);
        current = QDir::cleanPath(current + QStringLiteral("/.."));
    }
}

int modeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}
