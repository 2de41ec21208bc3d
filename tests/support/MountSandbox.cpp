/*
 * Runs a function in a forked child that has its own mount namespace and a tmpfs root, and brings
 * its lines back through a pipe. The same pipe carries the reason when the sandbox cannot be set
 * up, and the exit code tells the two apart. The parent reads to the end of the pipe first and
 * only then collects the child.
 */
#include "MountSandbox.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kSandboxRefused = 77;

bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        // A signal that interrupts the call before anything was written is no failure, so the
        // write is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Makes the child's world: private mounts, a tmpfs root with /proc, chroot.
QByteArray enterSandbox(const QByteArray& root) {
    if (::unshare(CLONE_NEWNS) != 0)
        return "unshare(CLONE_NEWNS): " + QByteArray(std::strerror(errno));
    // A new namespace can still share mount events with the old one. This must come before the
    // first mount, or the sandbox's mounts could appear on the host.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return "making mounts private: " + QByteArray(std::strerror(errno));
    if (::mount("vk-sandbox", root.constData(), "tmpfs", 0, "size=16m,mode=755") != 0)
        return "tmpfs root: " + QByteArray(std::strerror(errno));
    const QByteArray proc = root + "/proc";
    if (::mkdir(proc.constData(), 0755) != 0 || ::mount("proc", proc.constData(), "proc", 0, nullptr) != 0)
        return "proc: " + QByteArray(std::strerror(errno));
    // chroot leaves the working directory where it was, outside the new root; chdir moves it
    // inside.
    if (::chroot(root.constData()) != 0 || ::chdir("/") != 0)
        return "chroot: " + QByteArray(std::strerror(errno));
    return {};
}

}  // namespace

bool runInMountSandbox(const std::function<QStringList()>& fn, QStringList& observations, QString* whyNot) {
    observations.clear();
    if (::geteuid() != 0) {
        if (whyNot)
            *whyNot = QStringLiteral("mounting needs root");
        return false;
    }
    QTemporaryDir root;
    int fds[2];
    if (!root.isValid() || ::pipe(fds) != 0) {
        if (whyNot)
            *whyNot = QStringLiteral("no temporary folder or pipe");
        return false;
    }
    const QByteArray rootPath = QFile::encodeName(root.path());
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const QByteArray refused = enterSandbox(rootPath);
        if (!refused.isEmpty()) {
            writeAll(fds[1], refused);
            // _exit skips destructors and exit handlers, so the child neither removes the parent's
            // temporary folder nor flushes copied output buffers a second time.
            _exit(kSandboxRefused);
        }
        writeAll(fds[1], fn().join(QLatin1Char('\n')).toUtf8());
        _exit(0);
    }
    ::close(fds[1]);
    QByteArray output;
    char buffer[4096];
    // Read before waitpid: a child with more output than the pipe holds would block in write and
    // never end. If fork failed, no writer is left and the first read reports the end.
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        output.append(buffer, n);
    }
    ::close(fds[0]);
    int status = 0;
    // Checked before waitpid, where a pid of -1 would mean any child of the test program.
    if (pid < 0) {
        if (whyNot)
            *whyNot = QStringLiteral("fork failed");
        return false;
    }
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == kSandboxRefused) {
        if (whyNot)
            *whyNot = QString::fromUtf8(output);
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // A crash in the checks is a failure of the test, not a reason to skip it.
        observations = {QStringLiteral("the sandbox process ended abnormally (status %1)").arg(status)};
        return true;
    }
    // Splitting empty text would give one empty line, so no output leaves the list empty.
    if (!output.isEmpty())
        observations = QString::fromUtf8(output).split(QLatin1Char('\n'));
    return true;
}

bool sandboxMount(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
    return QDir().mkpath(folder) && ::mount("vk-volume", path.constData(), "tmpfs", 0, "size=1m") == 0;
}
