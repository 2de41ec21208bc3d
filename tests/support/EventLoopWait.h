#pragma once
// Waiting in tests for what the event loop delivers: the ends of child
// processes, timers, queued calls.
#include <functional>

// Runs the event loop until done() holds or the (generous) deadline passes;
// answers done().
bool spinUntil(const std::function<bool()>& done, int deadlineMs = 30000);
// Runs the event loop for a while, to let anything that would happen happen.
void spinFor(int ms);
