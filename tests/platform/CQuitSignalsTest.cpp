#include <QCoreApplication>
#include <QElapsedTimer>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/CQuitSignals.h"
#include "platform/CStopRequest.h"

namespace {

TEST(CQuitSignalsTest, TermIntAndHupArriveOnTheEventLoop) {
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        CQuitSignals signals_;
        ASSERT_TRUE(signals_.isInstalled());
        int received = 0;
        QObject::connect(&signals_, &CQuitSignals::quitRequested, [&](int n) { received = n; });
        ::kill(::getpid(), number);  // the handler only notes it
        EXPECT_EQ(received, 0);
        // Long work that keeps the event loop from turning learns of it at once.
        EXPECT_TRUE(CStopRequest::isRaised());
        CStopRequest::clear();
        QElapsedTimer clock;
        clock.start();
        while (received == 0 && clock.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(received, number);
        EXPECT_EQ(signals_.lastSignal(), number);
    }
    // Gone with the object: the default handling is back.
    struct sigaction now = {};
    ::sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

TEST(CQuitSignalsTest, OnlyOneInstanceHandlesTheSignals) {
    CQuitSignals first;
    CQuitSignals second;
    EXPECT_TRUE(first.isInstalled());
    EXPECT_FALSE(second.isInstalled());
}

}  // namespace
