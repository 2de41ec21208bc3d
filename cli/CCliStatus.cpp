#include "cli/CCliStatus.h"

#include <QDateTime>
#include <QRegularExpression>
#include <algorithm>
#include <cstdio>

#include "core/CBackup.h"
#include "registry/CBackupContainer.h"

namespace {

QString formatDuration(qint64 seconds) {
    if (seconds >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(seconds / 3600)
            .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString formatBytes(quint64 bytes) {
    if (bytes >= 1024ull * 1024 * 1024)
        return QString::number(double(bytes) / (1024.0 * 1024 * 1024), 'f', 1) + QStringLiteral(" GB");
    if (bytes >= 1024ull * 1024)
        return QString::number(double(bytes) / (1024.0 * 1024), 'f', 1) + QStringLiteral(" MB");
    return QString::number(double(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
}

}  // namespace

CCliStatus::CCliStatus() : CPlainStatus(nullptr, nullptr) {
    // A long run keeps nothing in memory beyond the current line.
    setKeepHistory(false);
}

int CCliStatus::exitCode(int expected) const {
    if (m_outcomes.failed > 0 || m_outcomes.terminated || m_outcomes.succeeded + m_outcomes.warnings < expected)
        return 2;
    return m_outcomes.warnings > 0 ? 1 : 0;
}

void CCliStatus::showInfoStatus(const QString& text, bool appendToLog) {
    CPlainStatus::showInfoStatus(text, appendToLog);
    if (text.endsWith(QLatin1String("has succeeded")))
        ++m_outcomes.succeeded;
    else if (text.endsWith(QLatin1String("has completed with warnings or errors...")))
        ++m_outcomes.warnings;
    else if (text.endsWith(QLatin1String("has failed")) || text.startsWith(QLatin1String("Failed to start")) ||
             text.endsWith(QLatin1String("was not found.")))
        ++m_outcomes.failed;
    else if (text == QLatin1String("Terminated"))
        m_outcomes.terminated = true;

    // A new operation begins with its status line: the next output is a
    // new task's.
    m_bTaskStarted = false;
    if (m_bQuiet)
        return;
    clearProgressLine();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss"));
    std::fprintf(stderr, "%s %s\n", stamp.toLocal8Bit().constData(), text.toLocal8Bit().constData());
    std::fflush(stderr);
}

void CCliStatus::startTask() {
    m_bTaskStarted = true;
    m_total = m_totals ? m_totals() : Totals();
    m_done = Totals();
    m_bLongLines = false;
    m_sPartialLine.clear();
    m_clock.start();
    m_nLastDraw = -1;
}

void CCliStatus::tick() {
    if (!m_bProgress || m_bQuiet || CBackup::m_nTarRunning == 0)
        return;
    if (!m_bTaskStarted)
        startTask();
    drawProgress(false);
}

void CCliStatus::feedProgress(const QString& chunk) {
    if (!m_bProgress || m_bQuiet)
        return;
    if (!m_bTaskStarted)
        startTask();
    // A build and a listing print long lines (mode, owner, size, date,
    // time, name); a restore prints names. Either way one line is one member.
    static const QRegularExpression longLine(QStringLiteral("^([-dlhcbps])\\S*\\s+\\S+\\s+(\\d+)\\s"));
    QString text = m_sPartialLine + chunk;
    const qsizetype lastBreak = text.lastIndexOf(QLatin1Char('\n'));
    m_sPartialLine = text.mid(lastBreak + 1);
    text.truncate(lastBreak < 0 ? 0 : lastBreak);
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = longLine.match(line);
        if (m.hasMatch()) {
            m_bLongLines = true;
            if (m.capturedView(1) != QLatin1String("d")) {
                ++m_done.files;
                m_done.bytes += m.capturedView(2).toULongLong();
            }
        } else if (!line.endsWith(QLatin1Char('/'))) {
            ++m_done.files;
        }
    }
    drawProgress(false);
}

void CCliStatus::drawProgress(bool force) {
    const qint64 elapsedMs = m_clock.isValid() ? m_clock.elapsed() : 0;
    if (!force && m_nLastDraw >= 0 && elapsedMs - m_nLastDraw < 100)
        return;
    m_nLastDraw = elapsedMs;
    double fraction = -1;
    if (m_total.bytes > 0 && m_bLongLines)
        fraction = double(std::min(m_done.bytes, m_total.bytes)) / double(m_total.bytes);
    else if (m_total.files > 0)
        fraction = double(std::min(m_done.files, m_total.files)) / double(m_total.files);
    const int width = 24;
    QString bar;
    if (fraction >= 0) {
        const int full = int(fraction * width);
        bar = QStringLiteral("[%1%2] %3% ")
                  .arg(QString(full, QLatin1Char('#')), QString(width - full, QLatin1Char('.')))
                  .arg(int(fraction * 100), 3);
    }
    QString files = QString::number(m_done.files);
    if (m_total.files > 0)
        files += QStringLiteral(" of %1").arg(m_total.files);
    // A restore prints names only: its bytes are known as a total alone.
    QString bytes;
    if (m_bLongLines)
        bytes = QStringLiteral(", ") + formatBytes(m_done.bytes);
    if (m_total.bytes > 0)
        bytes += (m_bLongLines ? QStringLiteral(" of %1") : QStringLiteral(", %1 in all")).arg(formatBytes(m_total.bytes));
    QString left;
    if (fraction > 0.01 && fraction < 1)
        left = QStringLiteral(", %1 left").arg(formatDuration(qint64(elapsedMs / 1000.0 * (1 - fraction) / fraction)));
    const QString line = QStringLiteral("%1%2 files%3, %4 elapsed%5")
                             .arg(bar, files, bytes, formatDuration(elapsedMs / 1000), left);
    std::fprintf(stderr, "\r\033[K%s", line.toLocal8Bit().constData());
    std::fflush(stderr);
    m_bBarShown = true;
}

void CCliStatus::drawPercent(const QString& what, double percent, int secondsLeft) {
    if (!m_bProgress || m_bQuiet)
        return;
    const int width = 24;
    const int full = int(std::clamp(percent, 0.0, 100.0) / 100.0 * width);
    QString line = QStringLiteral("%1 [%2%3] %4%")
                       .arg(what, QString(full, QLatin1Char('#')), QString(width - full, QLatin1Char('.')))
                       .arg(percent, 5, 'f', 1);
    if (secondsLeft >= 0)
        line += QStringLiteral(", %1 left").arg(formatDuration(secondsLeft));
    std::fprintf(stderr, "\r\033[K%s", line.toLocal8Bit().constData());
    std::fflush(stderr);
    m_bBarShown = true;
}

void CCliStatus::clearProgressLine() {
    if (!m_bBarShown)
        return;
    std::fputs("\r\033[K", stderr);
    m_bBarShown = false;
}

void CCliStatus::finishProgress() {
    clearProgressLine();
    std::fflush(stderr);
}
