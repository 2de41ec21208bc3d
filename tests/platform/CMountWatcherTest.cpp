/*
 * Watches the mount table of a child shell and counts the mountsChanged signals. The shell waits
 * at a read before each step, so every newline written to it releases one step, and the event loop
 * has to turn for the signal to arrive.
 */
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/CMountWatcher.h"

namespace {

// Turns the event loop while waiting, since a sleep alone would never let the watcher's signal
// through.
bool waitFor(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// A shell in a mount namespace of its own mounts a tmpfs when told to, and
// unmounts it; the watcher looks at that namespace's mount table, so the
// machine's own mounts are never touched.
TEST(CMountWatcherTest, MountAndUnmountAreNoticedWithoutPolling) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting needs root";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QProcess shell;
    // unshare replaces itself with sh, so the process id stays that of the shell. "$0" is the
    // argument after the script, the folder to mount on.
    shell.start(
        QStringLiteral("unshare"),
        {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"), QStringLiteral("sh"),
         QStringLiteral("-c"),
         QStringLiteral("echo ready; read a; mount -t tmpfs -o size=1m vk-watch \"$0\" && echo mounted; read b; "
                        "umount \"$0\" && echo unmounted; read c"),
         folder.path()});
    if (!shell.waitForStarted() || !shell.waitForReadyRead(5000))
        GTEST_SKIP() << "no mount namespace here";
    ASSERT_EQ(shell.readAll().trimmed(), QByteArray("ready"));

    // Only after "ready" is it certain that the shell has its own namespace; earlier the same path
    // could show the machine's mounts.
    CMountWatcher watcher(nullptr, QStringLiteral("/proc/%1/mountinfo").arg(shell.processId()));
    ASSERT_TRUE(watcher.isWatching());
    int changes = 0;
    QObject::connect(&watcher, &CMountWatcher::mountsChanged, [&] { ++changes; });
    // Nothing happens: nothing is said.
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(changes, 0);

    shell.write("\n");
    // One mount has to give exactly one signal.
    ASSERT_TRUE(waitFor([&] { return changes == 1; })) << shell.readAll().toStdString();
    shell.write("\n");
    ASSERT_TRUE(waitFor([&] { return changes == 2; }));
    // Ends the last read, so the shell exits and its namespace goes with it.
    shell.write("\n");
    shell.waitForFinished(5000);
}

TEST(CMountWatcherTest, AMissingTableWatchesNothing) {
    CMountWatcher watcher(nullptr, QStringLiteral("/proc/no-such-process/mountinfo"));
    EXPECT_FALSE(watcher.isWatching());
}

}  // namespace
