/*
 * Verifies a list of backups one after another with a single verifier. start() takes the list and
 * nextBackup() begins the first; the verifier's finish handler records the outcome and calls
 * nextBackup() again, until the index reaches the end of the list. Results of the whole run gather
 * in m_aAll, from which the final exit code is made.
 */
#include "registry/CBackupVerifyRun.h"

#include "platform/CStrings.h"
#include "platform/IMainWndStatus.h"
#include "registry/CBackupStates.h"

CBackupVerifyRun::CBackupVerifyRun() = default;

// The verifier's handlers capture this, so it is stopped before the members go.
CBackupVerifyRun::~CBackupVerifyRun() {
    stop();
}

bool CBackupVerifyRun::start(const std::vector<CObjPointer<CBackup>>& backups, IMainWndStatus* window) {
    if (m_bRunning || backups.empty())
        return false;
    m_aBackups = backups;
    m_nNext = 0;
    m_pWindow = window;
    m_aAll.clear();
    m_aDamaged.clear();
    m_bRunning = true;
    if (m_pWindow)
        m_pWindow->startProgressIndicator();
    nextBackup();
    return true;
}

// Ends the run without calling m_fnFinished. The m_bRunning test keeps a second call, or the
// destructor after a finished run, from stopping the progress indicator again.
void CBackupVerifyRun::stop() {
    m_verifier.stop();
    if (m_bRunning && m_pWindow)
        m_pWindow->stopProgressIndicator();
    m_bRunning = false;
    m_aBackups.clear();
}

void CBackupVerifyRun::nextBackup() {
    // With two backups the index is 2 at the third call, which ends the run. The state is reset
    // before m_fnFinished is called, so that start() accepts a new run from within it.
    if (m_nNext >= m_aBackups.size()) {
        m_bRunning = false;
        m_aBackups.clear();
        if (m_pWindow) {
            m_pWindow->stopProgressIndicator();
            m_pWindow->startReady();
        }
        if (m_fnFinished)
            m_fnFinished(CArchiveVerifier::exitCode(m_aAll));
        return;
    }
    const CObjPointer<CBackup> backup = m_aBackups[m_nNext++];
    if (m_pWindow)
        m_pWindow->showInfoStatus(CStrings::localizedFormat("Verifying backup \"%@\"...", {backup->m_sName}), true);
    // The handlers are set anew for each backup because they capture it; the captured pointer also
    // outlives the clearing of m_aBackups in stop().
    m_verifier.m_fnArchiveChecked = [this, backup](const CArchiveVerifier::Result& result) {
        m_aAll.append(result);
        if (m_pWindow)
            m_pWindow->appendLog(
                CStrings::localizedFormat("Archive \"%@\" of backup \"%@\": %@",
                                          {result.m_sArchive, backup->m_sName, CArchiveVerifier::describe(result)}) +
                    QLatin1Char('\n'),
                true);
        if (m_fnArchiveChecked)
            m_fnArchiveChecked(*backup, result);
    };
    m_verifier.m_fnProgress = [this](qint64 done, qint64 total) {
        if (m_fnProgress)
            m_fnProgress(done, total);
    };
    m_verifier.m_fnFinished = [this, backup] {
        const QList<CArchiveVerifier::Result>& results = m_verifier.results();
        // This code covers the current backup only, unlike the one given to m_fnFinished.
        const int code = CArchiveVerifier::exitCode(results);
        if (code == 2)
            m_aDamaged.append(backup->m_sName);
        // The backups list marks the backup while a damaged or missing
        // archive stays recorded; a verify that finds them whole clears it.
        QStringList broken;
        for (const CArchiveVerifier::Result& result : results) {
            if (result.m_nState == CArchiveVerifier::damaged || result.m_nState == CArchiveVerifier::missing)
                broken.append(result.m_sArchive);
        }
        CBackupStates::shared().setDamagedArchives(backup->m_sName, broken);
        if (m_pWindow) {
            QString text;
            if (results.isEmpty())
                text = CStrings::localizedFormat("Backup \"%@\" has no archives to verify.", {backup->m_sName});
            else if (code == 2)
                text = CStrings::localizedFormat("Backup \"%@\" has damaged or missing archives: %@",
                                                 {backup->m_sName, CArchiveVerifier::summary(results)});
            else
                text = CStrings::localizedFormat("Verification of backup \"%@\": %@",
                                                 {backup->m_sName, CArchiveVerifier::summary(results)});
            m_pWindow->showInfoStatus(text, true);
        }
        // Kept as the last step: it moves the verifier and its handlers on to another backup, so
        // results and backup must not be used after it.
        nextBackup();
    };
    m_verifier.start(backup);
}
