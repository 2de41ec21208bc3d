// Listing archives into a backup's tree: which archives describe the
// backup's current state, one listing task per archive, and what is
// reported when a listing ends.
#include <QFileInfo>

#include "core/CBackup.h"
#include "core/IBackupHost.h"
#include "engine/CTarCommand.h"
#include "engine/IBackup.h"
#include "platform/CPath.h"
#include "platform/CStrings.h"
#include "platform/IMainWndStatus.h"

// Brings the tree in line with the archives on disk. Where an archive is chosen, refreshFromTar
// takes over and the method returns; the tail, which reloads the view and sets m_bModified, runs
// only when no listing was asked for. Nothing happens without an absolute folder and a valid
// m_pLastBuiltDate.
void CBackup::refreshFromSelectedArchive() {
    const QString folder = getAbsolutePathName(true, false);
    if (!folder.startsWith(QLatin1Char('/')) || !m_pLastBuiltDate.isValid())
        return;
    // A selection must be a bare name, since it is joined to folder below; one with a slash is
    // given up.
    if (m_sSelectedArchive.contains(QLatin1Char('/')))
        setSelectedArchive(QString());

    if (m_nMethod == methodFull || m_nMethod == methodVersions) {
        QString path;
        if (!m_sSelectedArchive.isEmpty()) {
            path = CPath::join(folder, m_sSelectedArchive);
            // Any answer but presencePresent gives up the selection and clears path, so the newest
            // archive is tried next.
            if (IBackupHost::host().checkFileExisting(path, false) != IBackupHost::presencePresent) {
                setSelectedArchive(QString());
                path.clear();
            }
        }
        if (path.isEmpty()) {
            const QString newest = newestArchiveOfMethod();
            if (!newest.isEmpty())
                path = CPath::join(folder, newest);
        }
        if (!path.isEmpty()) {
            // A versions backup whose newest archive is missing keeps what
            // it knew.
            if (QFileInfo::exists(path) || m_nMethod == methodFull)
                resetLocationInBackup();
            // Called even when the file is missing, since refreshFromTar then reports it as not
            // found.
            refreshFromTar(path);
            return;
        }
        resetLocationInBackup();
    } else if (m_nMethod == methodIncremental) {
        if (m_sSelectedArchive.startsWith(QLatin1Char('f')) || m_sSelectedArchive.startsWith(QLatin1Char('v')))
            setSelectedArchive(QString());
        const QString& selected = m_sSelectedArchive;
        if (selected.isEmpty() || selected.startsWith(QLatin1Char('.')) || selected.startsWith(QLatin1Char('A'))) {
            // The tree gathers what every archive holds, oldest first.
            bool anyIncremental = false;
            bool listed = false;
            // A copy, so that a change to m_aArchiveNames while refreshFromTar runs cannot upset
            // the loop.
            const std::vector<QString> names = m_aArchiveNames;
            for (const QString& name : names) {
                if (!name.startsWith(QLatin1Char('i')))
                    continue;
                // Set before the file check: when incremental names are known but none of their
                // files exist, the method returns and the tree keeps its locations.
                anyIncremental = true;
                const QString path = CPath::join(folder, name);
                if (!QFileInfo::exists(path))
                    continue;
                // Only the first archive found clears the old locations, so later ones add to it:
                // with i1 missing and i2 and i3 present, the reset comes before i2 alone.
                if (!listed)
                    resetLocationInBackup();
                listed = true;
                refreshFromTar(path);
            }
            if (anyIncremental)
                return;
            resetLocationInBackup();
        } else if (selected.startsWith(QLatin1Char('i'))) {
            const QString path = CPath::join(folder, selected);
            if (QFileInfo::exists(path))
                resetLocationInBackup();
            refreshFromTar(path);
            return;
        }
    }

    if (IMainWndStatus* window = IBackupHost::host().statusReceiver()) {
        IBackup* shown = window->getViewIBackup();
        if (m_bSelected && shown && shown->getBackup() == this)
            window->reloadContentViewData(m_pIBackup);
    }
    m_bModified = true;
}

// Starts the listing of one archive. The order matters: file check, task lock, then the count, so
// that no early return leaves m_nTarRunning raised.
void CBackup::refreshFromTar(const QString& archive) {
    if (!m_pIBackup || archive.isEmpty())
        return;
    IBackupHost& host = IBackupHost::host();
    IMainWndStatus* window = host.statusReceiver();
    const QString archiveName = CPath::lastComponent(archive);
    if (!QFileInfo::exists(archive)) {
        // Nothing was counted for it, so nothing is given back: the count
        // belongs to whatever else runs.
        if (window) {
            window->showOutcome(CStrings::localizedFormat("The archive \"%@\" was not found.", {archiveName}),
                                {CTaskOutcome::opListing, CTaskOutcome::notStarted});
            window->startReady();
        }
        return;
    }
    if (!takeTaskLock()) {
        if (window)
            window->startReady();
        return;
    }
    // Taken back by decreaseTarRunning at the end of postRetrieveProcessing; raised before
    // startTar so that the count is in place whenever the task ends.
    ++m_nTarRunning;
    if (window) {
        window->showInfoStatus(
            CStrings::localizedFormat("Retrieving information from archive \"%@\"...", {archiveName}), true);
        window->startProgressIndicator();
    }
    m_pIBackup->startTar(CTarCommand::listing(archive, m_nSizeLimit != 0), true, host.logDetailsLevel() == 2,
                         CBackupTaskDesc::opRetrieve);
}

// Reports the end of a listing. The outcome rests on the file as well as on the flag: a vanished
// archive gives failed whatever the flag says, while one still present gives warnings with the
// flag set and succeeded without it.
void CBackup::postRetrieveProcessing(IMainWndStatus* window, const QString& archive, bool failed) {
    const QString archiveName = CPath::lastComponent(archive);
    QString message;
    CTaskOutcome::Kind outcome = CTaskOutcome::failed;
    if (QFileInfo::exists(archive)) {
        m_bModified = true;
        if (window) {
            IBackup* shown = window->getViewIBackup();
            if (m_bSelected && shown && shown->getBackup() == this) {
                window->reloadContentViewData(m_pIBackup);
                window->updateSettingsControls();
            }
        }
        message = failed ? CStrings::localizedFormat(
                               "Retrieval of information from archive \"%@\" has completed with warnings or errors...",
                               {archiveName})
                         : CStrings::localizedFormat("Retrieving information from archive \"%@\" has succeeded",
                                                     {archiveName});
        outcome = failed ? CTaskOutcome::warnings : CTaskOutcome::succeeded;
    } else {
        message = CStrings::localizedFormat("Retrieval of information from archive \"%@\" has failed", {archiveName});
    }
    if (window)
        window->showOutcome(message, {CTaskOutcome::opListing, outcome});
    // Runs with or without a window and on every outcome; skipping it would leave the listing
    // counted as running.
    decreaseTarRunning();
}
