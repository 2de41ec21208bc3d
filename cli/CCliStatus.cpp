/*
 * Turns the engine's status calls into text on standard error and a tally of outcomes that becomes
 * the exit status. A status line begins a new progress task; after it, chunks of tar output and
 * the ticks of the waiting loop both end in drawProgress, which rewrites one line in place.
 * m_bBarShown records that such a line is on the screen and has to be erased before other text is
 * written.
 */
#include "cli/CCliStatus.h"

#include <QDateTime>
#include <algorithm>
#include <cstdio>

#include "core/CBackup.h"
#include "registry/CBackupContainer.h"

CCliStatus::CCliStatus() : CPlainStatus(nullptr, nullptr) {
    // A long run keeps nothing in memory beyond the current line.
    setKeepHistory(false);
}

int CCliStatus::exitCode(int expected) const {
    // Failure is tested before warnings, so the worst result wins. With 3 expected, 2 successes
    // and 1 warning give 1, while 2 successes alone give 2, because a task that reported nothing
    // counts as failed.
    if (m_outcomes.failed > 0 || m_outcomes.terminated || m_outcomes.succeeded + m_outcomes.warnings < expected)
        return 2;
    return m_outcomes.warnings > 0 ? 1 : 0;
}

void CCliStatus::showOutcome(const QString& text, CTaskOutcome outcome) {
    CPlainStatus::showOutcome(text, outcome);
    // Counting a burn as well would let it stand in for a missing build in exitCode.
    if (outcome.operation == CTaskOutcome::opBurn)
        return;
    switch (outcome.kind) {
    case CTaskOutcome::succeeded:
        ++m_outcomes.succeeded;
        break;
    case CTaskOutcome::warnings:
        ++m_outcomes.warnings;
        break;
    case CTaskOutcome::failed:
    case CTaskOutcome::notStarted:
        ++m_outcomes.failed;
        break;
    case CTaskOutcome::terminated:
        m_outcomes.terminated = true;
        break;
    }
}

void CCliStatus::showInfoStatus(const QString& text, bool appendToLog) {
    CPlainStatus::showInfoStatus(text, appendToLog);
    // A new operation begins with its status line: the next output is a
    // new task's.
    m_progress.newTask();
    // -1 marks the new task as not drawn yet, so the throttle in drawProgress lets its first draw
    // through.
    m_nLastDraw = -1;
    if (m_bQuiet)
        return;
    clearProgressLine();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss"));
    std::fprintf(stderr, "%s %s\n", stamp.toLocal8Bit().constData(), text.toLocal8Bit().constData());
    std::fflush(stderr);
}

void CCliStatus::tick() {
    if (!m_bProgress || m_bQuiet || CBackup::m_nTarRunning == 0)
        return;
    if (!m_progress.isTaskStarted()) {
        m_progress.startTask();
        m_nLastDraw = -1;
    }
    drawProgress(false);
}

void CCliStatus::feedProgress(const QString& chunk) {
    if (!m_bProgress || m_bQuiet)
        return;
    if (!m_progress.isTaskStarted())
        m_nLastDraw = -1;
    m_progress.feed(chunk);
    drawProgress(false);
}

void CCliStatus::drawProgress(bool force) {
    const qint64 elapsedMs = m_progress.elapsedMs();
    // After a draw at 250 ms, a call at 320 is dropped and one at 350 goes through.
    if (!force && m_nLastDraw >= 0 && elapsedMs - m_nLastDraw < 100)
        return;
    m_nLastDraw = elapsedMs;
    const double fraction = m_progress.fraction();
    const int width = 24;
    QString bar;
    if (fraction >= 0) {
        // Rounding down keeps the bar short of full until the end: 0.999 gives 23 of 24 marks and
        // 99%.
        const int full = int(fraction * width);
        bar = QStringLiteral("[%1%2] %3% ")
                  .arg(QString(full, QLatin1Char('#')), QString(width - full, QLatin1Char('.')))
                  .arg(int(fraction * 100), 3);
    }
    const QString line = bar + m_progress.describe();
    std::fprintf(stderr, "\r\033[K%s", line.toLocal8Bit().constData());
    std::fflush(stderr);
    m_bBarShown = true;
}

void CCliStatus::drawPercent(const QString& what, double percent, int secondsLeft) {
    if (!m_bProgress || m_bQuiet)
        return;
    const int width = 24;
    // The clamp keeps both fill counts from going negative; 37.5 gives 9 marks and 15 dots.
    const int full = int(std::clamp(percent, 0.0, 100.0) / 100.0 * width);
    QString line = QStringLiteral("%1 [%2%3] %4%")
                       .arg(what, QString(full, QLatin1Char('#')), QString(width - full, QLatin1Char('.')))
                       .arg(percent, 5, 'f', 1);
    if (secondsLeft >= 0)
        line += QStringLiteral(", %1 left").arg(CTarProgress::formatDuration(secondsLeft));
    std::fprintf(stderr, "\r\033[K%s", line.toLocal8Bit().constData());
    std::fflush(stderr);
    m_bBarShown = true;
}

void CCliStatus::clearProgressLine() {
    // Does not flush; both callers do so afterwards.
    if (!m_bBarShown)
        return;
    std::fputs("\r\033[K", stderr);
    m_bBarShown = false;
}

void CCliStatus::finishProgress() {
    clearProgressLine();
    std::fflush(stderr);
}
