/*
 * Takes status and log text and passes it on: to memory while history is kept, to the streams that
 * were given, and for log lines to the registry's trace. A status line can also go through
 * appendLog(), so one call may reach both outputs.
 */
#include "registry/CPlainStatus.h"

#include <QDateTime>

#include "registry/CBackupContainer.h"

CPlainStatus::CPlainStatus(std::FILE* statusStream, std::FILE* logStream)
    : m_pStatusStream(statusStream), m_pLogStream(logStream) {}

void CPlainStatus::appendLog(const QString& text, bool withTime) {
    // Null text is dropped, while an empty string that is not null goes on to be formatted.
    if (text.isNull())
        return;
    const QString line = CBackupContainer::formatLogLine(text, withTime, QDateTime::currentDateTime());
    const QByteArray utf8 = line.toUtf8();
    CBackupContainer::m_globalBackupContainer.traceToLog(utf8.constData());
    if (m_bKeepHistory)
        m_sLogText += line;
    if (m_pLogStream) {
        std::fputs(line.toLocal8Bit().constData(), m_pLogStream);
        std::fflush(m_pLogStream);
    }
}

void CPlainStatus::showInfoStatus(const QString& text, bool appendToLog) {
    m_sStatusLine = text;
    if (m_bKeepHistory)
        m_aStatusLines.append(text);
    if (m_pStatusStream) {
        std::fprintf(m_pStatusStream, "%s\n", text.toLocal8Bit().constData());
        std::fflush(m_pStatusStream);
    }
    // Level 2 logs the line even when the caller passed false.
    if (appendToLog || CBackupContainer::m_globalBackupContainer.m_nLogDetailsLevel == 2)
        appendLog(text + QLatin1Char('\n'), true);
}

void CPlainStatus::startProgressIndicator() {
    m_bProgressRunning = true;
}

void CPlainStatus::stopProgressIndicator() {
    m_bProgressRunning = false;
}

void CPlainStatus::burnDisc() {
    if (m_burnHandler) {
        m_burnHandler();
        return;
    }
    CBackupContainer::m_globalBackupContainer.clearBurnBackups(nullptr);
}
