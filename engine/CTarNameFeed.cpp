#include "engine/CTarNameFeed.h"

#include <QSocketNotifier>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// How long one wait for tar lasts before its output is read again: less
// than tar takes to fill its output pipe (64 KiB, the lines of a few
// hundred small files), or tar would wait for the reader in turn.
constexpr int kWaitMs = 5;

}  // namespace

CTarNameFeed::CTarNameFeed() = default;

CTarNameFeed::~CTarNameFeed() {
    closeParentEnd();
    closeChildEnd();
}

bool CTarNameFeed::open() {
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return false;
    m_nParentEnd = ends[0];
    m_nChildEnd = ends[1];
    // tar only reads; this side only writes, and never waits in a write.
    ::shutdown(m_nChildEnd, SHUT_WR);
    ::fcntl(m_nParentEnd, F_SETFL, ::fcntl(m_nParentEnd, F_GETFL) | O_NONBLOCK);
    return true;
}

void CTarNameFeed::closeChildEnd() {
    if (m_nChildEnd >= 0)
        ::close(m_nChildEnd);
    m_nChildEnd = -1;
}

void CTarNameFeed::closeParentEnd() {
    if (m_pWritable) {
        // Possibly from its own signal: it goes once that has returned.
        m_pWritable->setEnabled(false);
        m_pWritable.release()->deleteLater();
    }
    if (m_nParentEnd >= 0)
        ::close(m_nParentEnd);
    m_nParentEnd = -1;
}

bool CTarNameFeed::writeSome() {
    while (!m_bBroken && m_nSent < m_aPending.size()) {
        const ssize_t written = ::send(m_nParentEnd, m_aPending.constData() + m_nSent,
                                       size_t(m_aPending.size() - m_nSent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written > 0) {
            m_nSent += written;
            m_nWritten += written;
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        m_bBroken = true;  // tar has gone
    }
    // What was sent leaves the buffer once it is a good part of it.
    if (m_nSent == m_aPending.size()) {
        m_aPending.clear();
        m_nSent = 0;
    } else if (m_nSent > (1 << 20) && m_nSent * 2 > m_aPending.size()) {
        m_aPending.remove(0, m_nSent);
        m_nSent = 0;
    }
    return !m_bBroken;
}

bool CTarNameFeed::pump(qsizetype maxPending, const std::function<void()>& drain,
                        const std::function<bool()>& giveUp) {
    if (m_nParentEnd < 0 || m_bBroken)
        return false;
    writeSome();
    while (!m_bBroken && pendingBytes() > maxPending && !(giveUp && giveUp())) {
        if (drain)
            drain();
        pollfd wait{m_nParentEnd, POLLOUT, 0};
        ::poll(&wait, 1, kWaitMs);
        writeSome();
    }
    return !m_bBroken;
}

void CTarNameFeed::finishInBackground() {
    if (m_nParentEnd < 0)
        return;
    if (!m_pWritable) {
        m_pWritable = std::make_unique<QSocketNotifier>(qintptr(m_nParentEnd), QSocketNotifier::Write);
        QObject::connect(m_pWritable.get(), &QSocketNotifier::activated, m_pWritable.get(),
                         [this] { writeInBackground(); });
    }
    writeInBackground();
}

void CTarNameFeed::writeInBackground() {
    writeSome();
    if (m_bBroken || pendingBytes() == 0) {
        m_aPending.clear();
        m_nSent = 0;
        closeParentEnd();
    }
}
