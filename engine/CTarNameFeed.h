#pragma once
// The names a build's tar reads from its standard input ("-T -" with
// "--null"), written while the disk scan still decides what comes next, so
// that tar archives the first files while the scan goes on. The names go
// through a socket pair, not a pipe: a write to a tar that has ended fails
// with an error instead of a SIGPIPE. Entries are queued with append; pump
// hands tar what it can take (waiting only while too much is queued), and
// finishInBackground hands it the rest from the event loop, as tar takes
// them, then ends the list, so that the program goes on meanwhile. A drain
// function, called whenever pump would wait, reads tar's output meanwhile:
// tar cannot take names while its output pipe is full.
#include <QByteArray>
#include <functional>
#include <memory>

class QSocketNotifier;

class CTarNameFeed {
public:
    CTarNameFeed();
    ~CTarNameFeed();
    CTarNameFeed(const CTarNameFeed&) = delete;
    CTarNameFeed& operator=(const CTarNameFeed&) = delete;

    // Makes the socket pair; false when it cannot be made.
    bool open();
    // The end tar reads (its standard input), until closeChildEnd.
    int childEnd() const { return m_nChildEnd; }
    // Once tar runs with its own copy of the reading end.
    void closeChildEnd();

    void append(const QByteArray& entries) { m_aPending += entries; }
    qsizetype pendingBytes() const { return m_aPending.size() - m_nSent; }
    // Writes what tar takes now; with more than maxPending bytes still
    // queued afterwards, waits (draining tar's output) until it is below,
    // or until giveUp answers true. False once tar does not read any more
    // (it has ended).
    bool pump(qsizetype maxPending, const std::function<void()>& drain,
              const std::function<bool()>& giveUp = {});
    // Writes what is queued whenever tar can take more, from the event
    // loop, then closes the list; the feed must live until then (or until
    // tar has ended: destroying it closes the list).
    void finishInBackground();
    // Bytes written to tar so far.
    qint64 bytesWritten() const { return m_nWritten; }

private:
    bool writeSome();
    void closeParentEnd();
    void writeInBackground();

    int m_nParentEnd = -1;
    int m_nChildEnd = -1;
    QByteArray m_aPending;
    qsizetype m_nSent = 0;
    qint64 m_nWritten = 0;
    bool m_bBroken = false;
    std::unique_ptr<QSocketNotifier> m_pWritable;
};
