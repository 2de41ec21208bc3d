/*
 * Keeps the one installed host pointer; host() aborts the process while it is null.
 */
#include "core/IBackupHost.h"

#include <cstdio>
#include <cstdlib>

IBackupHost& IBackupHost::host() {
    if (!s_pHost) {
        std::fputs("no backup host is installed (the registry installs it)\n", stderr);
        std::abort();
    }
    return *s_pHost;
}

void IBackupHost::install(IBackupHost* host) {
    s_pHost = host;
}
