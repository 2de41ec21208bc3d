#include "platform/CChildProcess.h"

#include <csignal>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

void CChildProcess::dieWithParent(QProcess& process, int creationMask, int standardInput) {
    const pid_t parent = ::getpid();
    // Runs in the child between fork and exec: system calls only.
    process.setChildProcessModifier([parent, creationMask, standardInput] {
        if (creationMask >= 0)
            ::umask(mode_t(creationMask));
        // dup2 leaves the copy open across exec.
        if (standardInput >= 0 && ::dup2(standardInput, STDIN_FILENO) < 0)
            ::_exit(127);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent ended before the request was in place: nobody will
        // send the signal, so the child does not begin at all.
        if (::getppid() != parent)
            ::raise(SIGKILL);
    });
}
