/*
 * Answers the backup model's questions by forwarding each one to the global registry or to its
 * static functions, and keeps no state of its own. Control also flows the other way: the end of a
 * task and the request to stop everything are handed to the registry. install() has to run before
 * the model or the tar command lines can get their answers from here.
 */
#include "registry/CRegistryHost.h"

#include "engine/CTarCommand.h"
#include "registry/CBackupContainer.h"

namespace {

CBackupContainer& registry() {
    return CBackupContainer::m_globalBackupContainer;
}

}  // namespace

void CRegistryHost::install() {
    // The static object outlives the call, so the address handed over stays valid, and a repeated
    // install() registers the same object again.
    static CRegistryHost host;
    IBackupHost::install(&host);
    CTarCommand::setSettingsSource(&CRegistryHost::tarSettings);
}

// Builds a fresh value on each call, so settings already handed out do not change when a
// preference does.
CTarSettings CRegistryHost::tarSettings() {
    CTarSettings settings;
    settings.toolPath = registry().m_sTarTool;
    settings.keepExtendedAttributes = registry().m_bKeepExtendedAttributes;
    settings.parallelGzip = registry().m_bParallelGzip;
    settings.privateBackups = registry().m_bPrivateBackups;
    return settings;
}

int CRegistryHost::logDetailsLevel() const {
    return registry().m_nLogDetailsLevel;
}

int CRegistryHost::backupInfoFormat() const {
    return registry().m_nBackupInfoFormat;
}

bool CRegistryHost::resolveBundlesAsDir() const {
    return registry().m_bResolveBundlesAsDir;
}

bool CRegistryHost::privateBackups() const {
    return registry().m_bPrivateBackups;
}

IMainWndStatus* CRegistryHost::statusReceiver() const {
    return registry().m_pMainWnd;
}

QString CRegistryHost::appSupportPath() const {
    return CBackupContainer::getAppSupportPath();
}

QString CRegistryHost::backupsPath() const {
    return CBackupContainer::getBackupsPath();
}

QString CRegistryHost::tmpFolderPath() const {
    return CBackupContainer::getTmpFolderPath();
}

void CRegistryHost::checkCreateAppSupportPath() const {
    CBackupContainer::checkCreateAppSupportPath();
}

void CRegistryHost::createPathFolders(const QString& path, int firstIndex) const {
    CBackupContainer::createPathFolders(path, firstIndex);
}

QStringList CRegistryHost::removableMediaPaths() const {
    return CBackupContainer::getRemovableMediaPaths();
}

int CRegistryHost::checkFileExisting(const QString& path, bool interactive) {
    return CBackupContainer::checkFileExisting(path, interactive);
}

int CRegistryHost::checkIfVolumeMounted(const QString& path, bool interactive) {
    return CBackupContainer::checkIfVolumeMounted(path, interactive);
}

QString CRegistryHost::volumeName(const QString& path) const {
    return CBackupContainer::getVolumeName(path);
}

// This is the registry's own vector, not a copy: a caller must not hold iterators into it across
// anything that opens or closes backups.
const std::vector<CObjPointer<CBackup>>& CRegistryHost::openBackups() const {
    return registry().m_aBackups;
}

void CRegistryHost::taskEnded() {
    registry().processNext();
}

void CRegistryHost::stopAllTasks() {
    registry().stopTar();
}
