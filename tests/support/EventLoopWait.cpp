#include "EventLoopWait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <memory>

bool spinUntil(const std::function<bool()>& done, int deadlineMs) {
    QDeadlineTimer deadline(deadlineMs);
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

void settleEventLoop(int rounds) {
    QCoreApplication* app = QCoreApplication::instance();
    for (int i = 0; i < rounds; ++i) {
        // A zero timer fires after those started before it, a queued call
        // comes after the events posted before it: both marks reached,
        // everything queued earlier has been delivered.
        auto reached = std::make_shared<int>(0);
        QTimer::singleShot(0, app, [reached] { ++*reached; });
        QMetaObject::invokeMethod(
            app, [reached] { ++*reached; }, Qt::QueuedConnection);
        spinUntil([&] { return *reached == 2; }, 10000);
    }
}

void spinFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}
