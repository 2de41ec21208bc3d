#pragma once
// How far the running tar task has got: files (and, where tar prints
// sizes, bytes) done of the totals that the disk scan or the listing found,
// read from its output; for an extraction, how much of the archive tar has
// read (its file offset, CTarReadPosition), which needs no line per member.
// Then the elapsed time and an estimate of the time left. The command line
// draws it as a bar on the terminal and the window in its status bar; both
// feed it the pieces of output that the tar driver's observer sees
// (IBackup::setOutputObserver) and ask it again while tar prints nothing.
#include <QElapsedTimer>
#include <QString>
#include <functional>

#include "engine/CTarReadPosition.h"

class CTarProgress {
public:
    struct Totals {
        quint64 files = 0;
        quint64 bytes = 0;
        // Still growing: a build's scan of the tree goes on while its tar
        // starts. Such totals are asked for again until they are whole.
        bool growing = false;
    };

    // The files and bytes of the included items of the backup whose tar
    // task runs now; with inArchiveOnly only the items in the archive (what
    // a restore brings back).
    static Totals runningTotals(bool inArchiveOnly);
    // The same, for what the running task is: a restore counts the items in
    // the archive, a build or a listing every included item.
    static Totals runningTotals();

    // Asked for the totals when the first output of a task arrives, and
    // again while they are growing.
    void setTotalsProvider(std::function<Totals()> provider) { m_totals = std::move(provider); }

    // Bytes of the archive read so far and in all; false while not known.
    using ReadPosition = std::function<bool(quint64& done, quint64& total)>;
    // Asked (at most ten times a second) how far an extraction has read its
    // archive; by default runningReadPosition.
    void setReadPositionProvider(ReadPosition provider) { m_readPosition = std::move(provider); }
    // How far the running extraction (a restore or a resource-fork
    // restore) has read its archive; false for other tasks.
    static bool runningReadPosition(quint64& done, quint64& total);
    // The next output belongs to a new task.
    void newTask() { m_bTaskStarted = false; }
    bool isTaskStarted() const { return m_bTaskStarted; }
    // Starts counting a task now (totals asked, clock started).
    void startTask();
    // A piece of output of the running task; starts the task when needed.
    void feed(const QString& chunk);

    const Totals& done() const { return m_done; }
    const Totals& total() const {
        refreshGrowingTotals();
        return m_total;
    }
    // Whether the task prints sizes (a build or a listing).
    bool hasSizes() const { return m_bLongLines; }
    // Whether the part done comes from how far tar has read the archive.
    bool hasReadPosition() const;
    // Part done, from 0 to 1; -1 while no total is known.
    double fraction() const;
    qint64 elapsedMs() const { return m_clock.isValid() ? m_clock.elapsed() : 0; }
    // Seconds left by the rate so far; -1 when not known yet.
    qint64 secondsLeft() const;
    // "12 of 100 files, 1.2 MB of 5.0 MB, 00:03 elapsed, 00:10 left".
    QString describe() const;

    static QString formatDuration(qint64 seconds);
    static QString formatBytes(quint64 bytes);

private:
    std::function<Totals()> m_totals;
    bool m_bTaskStarted = false;
    mutable Totals m_total;
    void refreshGrowingTotals() const;
    Totals m_done;
    bool m_bLongLines = false;
    QString m_sPartialLine;
    QElapsedTimer m_clock;
    // The archive's bytes read and in all, asked again at most every 100 ms.
    void pollReadPosition() const;
    ReadPosition m_readPosition;
    mutable quint64 m_nRead = 0;
    mutable quint64 m_nReadTotal = 0;
    mutable qint64 m_nLastPoll = -1;
};
