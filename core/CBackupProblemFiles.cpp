// The files tar could not read during a build or write during a restore:
// the status line that tells their number and the first of them, and the
// log lines that name every one. The tar log parser collects them
// (CBackupTarLog.cpp).
#include <algorithm>

#include "core/CBackup.h"
#include "platform/CStrings.h"
#include "platform/IMainWndStatus.h"

void CBackup::clearProblemFiles() {
    m_aProblemFiles.clear();
    m_nProblemFileCount = 0;
    m_nProblemFilesReported = 0;
    m_nProblemCountReported = 0;
}

QString CBackup::problemFilesSummary(const std::vector<ProblemFile>& files, size_t count,
                                     CBackupTaskDesc::TaskOperation operation, int shown) {
    if (count == 0)
        return QString();
    QStringList paths;
    for (size_t i = 0; i < files.size() && paths.size() < shown; ++i)
        paths.append(files[i].path);
    QString list = paths.join(QStringLiteral(", "));
    if (paths.isEmpty())
        list = CStrings::localizedFormat("%@ files", {QString::number(count)});
    else if (count > size_t(paths.size()))
        list = CStrings::localizedFormat("%@ and %@ more", {list, QString::number(count - size_t(paths.size()))});
    const bool restore = operation == CBackupTaskDesc::opRestore;
    if (count == 1)
        return CStrings::localizedFormat(restore ? "1 file could not be restored: %@" : "1 file could not be read: %@",
                                         {list});
    return CStrings::localizedFormat(restore ? "%@ files could not be restored: %@" : "%@ files could not be read: %@",
                                     {QString::number(count), list});
}

void CBackup::reportProblemFiles(IMainWndStatus* window, CBackupTaskDesc::TaskOperation operation) {
    const size_t from = std::min(m_nProblemFilesReported, m_aProblemFiles.size());
    // Beyond the list's limit only the count grows: the report covers those too.
    const size_t count = m_nProblemFileCount - std::min(m_nProblemCountReported, m_nProblemFileCount);
    if (count == 0)
        return;
    const std::vector<ProblemFile> added(m_aProblemFiles.begin() + qsizetype(from), m_aProblemFiles.end());
    m_nProblemFilesReported = m_aProblemFiles.size();
    m_nProblemCountReported = m_nProblemFileCount;
    if (!window)
        return;
    window->showInfoStatus(problemFilesSummary(added, count, operation, 3), true);
    const char* line = operation == CBackupTaskDesc::opRestore ? "Could not be restored: \"%@\" (%@)"
                                                               : "Could not be read: \"%@\" (%@)";
    for (const ProblemFile& file : added)
        window->appendLog(CStrings::localizedFormat(line, {file.path, file.reason}) + QLatin1Char('\n'), true);
}
