#pragma once
// The command line's receiver of status operations. Status lines go to
// standard error with their time stamps (standard output carries only
// results); log lines go to the session log as in the application. While a
// tar task runs and standard error is a terminal, a progress bar below the
// status lines follows tar's output: files (and, where tar prints sizes,
// bytes) done of the totals the disk scan or the listing found, elapsed time
// and an estimate of the time left. Without a
// terminal only the status lines are written. It also counts the outcomes
// the engine reported (the values, never the words of their status lines),
// which decide the command's exit status.
#include <QElapsedTimer>
#include <functional>

#include "registry/CPlainStatus.h"
#include "registry/CTarProgress.h"

class CCliStatus final : public CPlainStatus {
public:
    CCliStatus();

    // --quiet: no status lines, no progress bar.
    void setQuiet(bool quiet) { m_bQuiet = quiet; }
    // Whether the progress bar is drawn (standard error is a terminal).
    void setProgressEnabled(bool enabled) { m_bProgress = enabled; }

    using Totals = CTarProgress::Totals;
    // Asked for the totals when the first output of a tar task arrives.
    void setTotalsProvider(std::function<Totals()> provider) { m_progress.setTotalsProvider(std::move(provider)); }

    // A piece of the output of the running tar task (IBackup's observer).
    void feedProgress(const QString& chunk);
    void showInfoStatus(const QString& text, bool appendToLog) override;
    void showOutcome(const QString& text, CTaskOutcome outcome) override;

    // Outcomes of the tar tasks (builds, restores, listings and their
    // resource-fork tasks) since the last resetOutcomes; a burn job's end is
    // the job's own (CBurnJob::outcome).
    struct Outcomes {
        int succeeded = 0;
        int warnings = 0;  // completed with warnings or errors
        int failed = 0;    // failed or did not start
        bool terminated = false;
    };
    void resetOutcomes() { m_outcomes = Outcomes(); }
    const Outcomes& outcomes() const { return m_outcomes; }
    // 0 every operation succeeded, 1 some reported warnings or errors,
    // 2 some failed, or fewer than expected ended at all.
    int exitCode(int expected) const;

    // Called while the command waits: keeps the elapsed time of the bar
    // moving while tar writes nothing this receiver sees.
    void tick();

    // Ends the progress bar line (before the command prints its results).
    void finishProgress();
    // The bar of an erase or a burn: what runs, its percentage and the
    // seconds left (-1 while unknown).
    void drawPercent(const QString& what, double percent, int secondsLeft);

private:
    void drawProgress(bool force);
    void clearProgressLine();

    bool m_bQuiet = false;
    bool m_bProgress = false;
    bool m_bBarShown = false;
    CTarProgress m_progress;
    qint64 m_nLastDraw = -1;
    Outcomes m_outcomes;
};
