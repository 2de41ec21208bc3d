// The session log: one text file per run in the logs folder, opened when the
// first line is traced, written as UTF-8 exactly as the lines come.
#include <QFile>
#include <QFileInfo>

#include "registry/CBackupContainer.h"

QString CBackupContainer::makeLogFilePath(const QDateTime& when) {
    return getLogsPath() + QStringLiteral("/log") + when.toLocalTime().toString(QStringLiteral("yyyyMMddHHmmss")) +
           QStringLiteral(".txt");
}

QString CBackupContainer::formatLogDate(const QDateTime& when) {
    const QDateTime local = when.toLocalTime();
    const int offset = local.offsetFromUtc();
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + QLatin1Char(offset < 0 ? '-' : '+') +
           QStringLiteral("%1%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString CBackupContainer::formatLogLine(const QString& text, bool withTime, const QDateTime& when) {
    if (!withTime)
        return text;
    return formatLogDate(when) + QStringLiteral(": ") + text;
}

void CBackupContainer::openLog() {
    if (m_pLogFile)
        return;
    // The first line of a run ("Session started") comes before the
    // preferences have made the per-user folders: make them here, or the
    // first start would lose its first line.
    if (!QFileInfo::exists(getLogsPath()))
        checkCreateAppSupportPath();
    const QString path = makeLogFilePath(QDateTime::currentDateTime());
    m_pLogFile = std::fopen(QFile::encodeName(path).constData(), "w");
    m_sLogFilePath = m_pLogFile ? path : QString();
}

void CBackupContainer::traceToLog(const char* text) {
    if (!m_bCollectLogs || !text)
        return;
    if (!m_pLogFile)
        openLog();
    if (m_pLogFile)
        std::fputs(text, m_pLogFile);
}

void CBackupContainer::closeLog() {
    if (m_pLogFile) {
        std::fclose(m_pLogFile);
        m_pLogFile = nullptr;
    }
    m_sLogFilePath.clear();
}

bool CBackupContainer::isTarOutputTraced(bool build) const {
    return build ? m_nLogDetailsLevel != 0 : m_nLogDetailsLevel == 2;
}
