#pragma once
// Waiting in tests for what the event loop delivers: the ends of child
// processes, timers, queued calls.
#include <functional>

// Runs the event loop until done() holds or the (generous) deadline passes;
// answers done().
bool spinUntil(const std::function<bool()>& done, int deadlineMs = 30000);
// Runs the event loop until everything queued on it when called has been
// delivered: posted events, zero timers, the notices of child processes and
// pipes that are ready, and what those queue in turn (a few rounds). A test
// that then finds that something did not happen knows it did not happen
// through the event loop, without waiting for a time.
void settleEventLoop(int rounds = 3);
// Runs the event loop for a while, to let anything that would happen happen.
// Only for what no event announces (a timer's later ticks).
void spinFor(int ms);
