// The session log: one text file per run in the logs folder, opened when the
// first line is traced, written as UTF-8 exactly as the lines come.
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/CFileModes.h"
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
    // Created for the owner alone: at the higher detail levels the log names
    // the files backed up. A run started in the same second as another (the
    // application and kastell, say) never empties that run's log: it takes
    // the next free name, "log<time>-2.txt" and so on.
    const QString first = makeLogFilePath(QDateTime::currentDateTime());
    QString path;
    for (int n = 1; n <= 100 && !m_pLogFile; ++n) {
        path = n == 1 ? first : first.chopped(4) + QStringLiteral("-%1.txt").arg(n);
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            break;
        }
        CFileModes::narrowToOwner(path);
        m_pLogFile = ::fdopen(fd, "w");
        if (!m_pLogFile)
            ::close(fd);
        break;
    }
    m_sLogFilePath = m_pLogFile ? path : QString();
}

void CBackupContainer::traceToLog(const char* text) {
    if (!m_bCollectLogs || !text)
        return;
    if (!m_pLogFile)
        openLog();
    // Each text reaches the file as it is traced (a status line, a log
    // line, a chunk of tar's output as it arrived): a crash or a kill loses
    // nothing that was traced before it.
    if (m_pLogFile) {
        std::fputs(text, m_pLogFile);
        std::fflush(m_pLogFile);
    }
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
