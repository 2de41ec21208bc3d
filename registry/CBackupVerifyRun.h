#pragma once
// Verifying backups, as the window and the command line do it: the
// archives of each backup in turn (CArchiveVerifier), "Verifying backup
// "NAME"..." on the status line, one log line per archive, and the outcome
// on the status line: the summary, or the archives found damaged or
// missing. The progress indicator runs meanwhile.
#include <QList>
#include <functional>
#include <memory>
#include <vector>

#include "core/CArchiveVerifier.h"
#include "core/CBackup.h"
#include "core/CObjPointer.h"

class IMainWndStatus;

class CBackupVerifyRun {
public:
    CBackupVerifyRun();
    ~CBackupVerifyRun();

    // Each archive's result, as it is known.
    std::function<void(const CBackup& backup, const CArchiveVerifier::Result& result)> m_fnArchiveChecked;
    // The bytes read so far of the current backup's total.
    std::function<void(qint64 done, qint64 total)> m_fnProgress;
    // The end: CArchiveVerifier::exitCode of every result.
    std::function<void(int exitCode)> m_fnFinished;

    // Starts with the backups, reporting to window (may be null); false
    // when a run is already going on or there is no backup.
    bool start(const std::vector<CObjPointer<CBackup>>& backups, IMainWndStatus* window);
    void stop();
    bool isRunning() const { return m_bRunning; }
    const QList<CArchiveVerifier::Result>& results() const { return m_aAll; }
    // The backups of the last run with a damaged or missing archive.
    const QStringList& damagedBackups() const { return m_aDamaged; }

private:
    void nextBackup();

    std::vector<CObjPointer<CBackup>> m_aBackups;
    size_t m_nNext = 0;
    IMainWndStatus* m_pWindow = nullptr;
    CArchiveVerifier m_verifier;
    QList<CArchiveVerifier::Result> m_aAll;
    QStringList m_aDamaged;
    bool m_bRunning = false;
};
