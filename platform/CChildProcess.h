#pragma once
// Children that end with the program that started them. A program killed
// outright (kill -9, a crash, the end of the session) can stop nothing: its
// tar would go on writing an archive that nobody records, its xorriso on
// burning a disc nobody finishes. Every child started through here is
// killed by the system when the thread that started it ends (the main
// thread, so: when the program ends), also when that happened between the
// fork and the exec.
#include <QProcess>

class CChildProcess {
public:
    // Sets process up to die with its parent; a creation mask that is not
    // negative becomes the child's umask (the program's own is left as is).
    // Call before start(); it replaces any other child-process modifier.
    // A standardInput that is not negative becomes the child's standard
    // input (in place of the process's own pipe).
    static void dieWithParent(QProcess& process, int creationMask = -1, int standardInput = -1);
};
