#include "cli/CCliSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/CStopRequest.h"
#include "registry/CBackupContainer.h"

namespace {

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

int g_aPipe[2] = {-1, -1};
volatile std::sig_atomic_t g_bGuarded = 0;
volatile std::sig_atomic_t g_nCaught = 0;
QSocketNotifier* g_pNotifier = nullptr;
std::function<bool()> g_stopper;

}  // namespace

void CCliSignals::handle(int signo) {
    if (!g_bGuarded) {
        // Nothing to stop yet: the signal ends the program as it would
        // without a handler.
        std::signal(signo, SIG_DFL);
        ::raise(signo);
        return;
    }
    const int saved = errno;
    if (g_nCaught == 0)
        g_nCaught = signo;
    // The next turn of the event loop stops every task; a scan that keeps
    // the loop from turning ends early for it.
    CStopRequest::raise();
    const char byte = char(signo);
    [[maybe_unused]] const ssize_t written = ::write(g_aPipe[1], &byte, 1);
    errno = saved;
}

void CCliSignals::install() {
    if (g_pNotifier || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_aPipe) != 0)
        return;
    g_pNotifier = new QSocketNotifier(g_aPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(g_pNotifier, &QSocketNotifier::activated, [] { onSignal(); });
    struct sigaction action {};
    action.sa_handler = &CCliSignals::handle;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a question waiting for an answer on the terminal gets
    // no answer, and takes the safe one.
    action.sa_flags = 0;
    for (int signo : kSignals)
        ::sigaction(signo, &action, nullptr);
}

void CCliSignals::guard() {
    g_bGuarded = 1;
}

int CCliSignals::caughtSignal() {
    return g_nCaught;
}

void CCliSignals::setStopper(std::function<bool()> stop) {
    g_stopper = std::move(stop);
}

int CCliSignals::exitStatus() {
    return g_nCaught == 0 ? 0 : 128 + g_nCaught;
}

void CCliSignals::onSignal() {
    char bytes[16];
    while (::read(g_aPipe[0], bytes, sizeof bytes) > 0) {
    }
    CBackupContainer::m_globalBackupContainer.stopTar();
    if (g_stopper && g_stopper())
        return;
    // A command that runs until interrupted (the schedule) ends here.
    QCoreApplication::exit(exitStatus());
}
