#pragma once
// Ctrl+C, a closed terminal or "kill" while kastell waits for its tar tasks:
// SIGINT, SIGHUP and SIGTERM are caught then, and the next turn of the event
// loop stops every task the way the Stop command does (tar is stopped, the
// archive it was writing and its volumes are deleted, the temporary files
// go, "Terminated" is reported). The program then ends with 128 + the
// signal's number (130 for SIGINT, 143 for SIGTERM). Before anything is
// guarded (loading, listing, a synchronous scan) a signal ends the program
// the usual way.
#include <functional>

class QSocketNotifier;

class CCliSignals {
public:
    // Installs the handlers; call once, after the application object exists.
    static void install();
    // From now on a signal stops the tasks instead of ending the program.
    static void guard();
    // The signal caught, 0 when none was.
    static int caughtSignal();
    // The exit status of a program ended by the signal caught (0 for none).
    static int exitStatus();
    // A job of the command beyond the tar tasks (a burn): at a signal, stop
    // is called and answers whether it stopped something that ends by
    // itself; the command then waits for that end (its clean-up included)
    // instead of leaving at once.
    static void setStopper(std::function<bool()> stop);

private:
    static void handle(int signo);
    static void onSignal();
};
