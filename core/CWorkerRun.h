#pragma once
// Runs a piece of work on a thread of its own and waits for its end while
// the calling thread's event loop goes on: timers fire and windows repaint;
// the user's input and the output of child processes wait until the work has
// ended, so nothing can start or end while the caller is in the middle of
// an operation. Without an application object the work runs on the calling
// thread. The work must not touch objects of the calling thread.
#include <functional>

class CWorkerRun {
public:
    static void runAndWait(const std::function<void()>& work);
};
