#pragma once
// A request to stop every running task, raised from a signal handler when
// the program is sure to stop its tasks at the next turn of its event loop
// (the command line's Ctrl+C, the application's quit on a signal). Long
// work on the main thread that does not turn the event loop meanwhile (a
// build's scan of the tree) reads it and ends early, so that the stop takes
// effect at once instead of after the work. Raising and reading are
// async-signal-safe.
class CStopRequest {
public:
    static void raise() noexcept;
    static bool isRaised() noexcept;
    // For tests, and for a program that goes on after its tasks stopped.
    static void clear() noexcept;
};
