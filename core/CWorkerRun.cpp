#include "core/CWorkerRun.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <thread>

void CWorkerRun::runAndWait(const std::function<void()>& work) {
    if (!QCoreApplication::instance() || QThread::currentThread() != QCoreApplication::instance()->thread()) {
        work();
        return;
    }
    QEventLoop loop;
    // Posted to the loop's thread: a quit that comes before exec() starts
    // waits in the queue and ends it at once.
    std::thread worker([&] {
        work();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // Timers and repaints go on; the user's input and the output of running
    // children (a tar task that ends would run its completion step in the
    // middle of the caller's operation) wait until the work has ended.
    loop.exec(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
    worker.join();
}
