#include "platform/CChildProcess.h"

#include <csignal>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

void CChildProcess::dieWithParent(QProcess& process, int creationMask) {
    const pid_t parent = ::getpid();
    // Runs in the child between fork and exec: system calls only.
    process.setChildProcessModifier([parent, creationMask] {
        if (creationMask >= 0)
            ::umask(mode_t(creationMask));
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent ended before the request was in place: nobody will
        // send the signal, so the child does not begin at all.
        if (::getppid() != parent)
            ::raise(SIGKILL);
    });
}
