/*
 * Carries a signal from its handler to the event loop through a pipe: onSignal writes the number,
 * the notifier wakes onReadable, and that emits quitRequested. The pipe is global because a plain
 * handler function has no object to reach it through, which also limits the class to one live
 * instance.
 */
#include "platform/CQuitSignals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "platform/CStopRequest.h"

namespace {

int g_pipe[2] = {-1, -1};
const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

void onSignal(int number) {
    // write may change errno under the code the signal interrupted.
    const int saved = errno;
    // The quit that follows stops every task; long work ends early for it.
    CStopRequest::raise();
    const unsigned char byte = static_cast<unsigned char>(number);
    // Async-signal-safe; a full pipe already holds a request to quit.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

CQuitSignals::CQuitSignals(QObject* parent) : QObject(parent) {
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (g_pipe[0] < 0)
            g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    m_pNotifier = new QSocketNotifier(qintptr(g_pipe[0]), QSocketNotifier::Read, this);
    connect(m_pNotifier, &QSocketNotifier::activated, this, &CQuitSignals::onReadable);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // Installed last, when the pipe the handler writes to is open.
    for (int number : kSignals)
        ::sigaction(number, &action, nullptr);
    m_bInstalled = true;
}

CQuitSignals::~CQuitSignals() {
    if (!m_bInstalled)
        return;
    // Handlers go before the pipe closes, so none can write to a closed or reused descriptor.
    for (int number : kSignals)
        ::signal(number, SIG_DFL);
    delete m_pNotifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void CQuitSignals::onReadable() {
    unsigned char byte = 0;
    int last = 0;
    // Drains the non-blocking pipe: several signals waiting together give one quitRequested, with
    // the last number.
    while (::read(g_pipe[0], &byte, 1) == 1)
        last = byte;
    if (last == 0)
        return;
    m_nLastSignal = last;
    emit quitRequested(last);
}
