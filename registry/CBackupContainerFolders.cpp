// The per-user folders of the system and the folder helpers of the registry.
#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "platform/CFileModes.h"
#include "platform/CHomeFolder.h"
#include "platform/CMountPoints.h"
#include "platform/CPath.h"
#include "registry/CBackupContainer.h"

const char* CBackupContainer::m_sTempFolder = "/tmp";
const char* const* const CBackupContainer::m_aHiddenSystemPaths = CPath::kHiddenSystemPaths;

QString CBackupContainer::getAppSupportPath() {
    return CHomeFolder::path() + QStringLiteral("/Library/Application Support/Velmora Kastell");
}

QString CBackupContainer::getBackupsPath() {
    return getAppSupportPath() + QStringLiteral("/Backups");
}

QString CBackupContainer::getLogsPath() {
    return getAppSupportPath() + QStringLiteral("/Logs");
}

QString CBackupContainer::getPreferencesPath() {
    return CHomeFolder::path() + QStringLiteral("/Library/Preferences");
}

QString CBackupContainer::getApplicationID() {
    return QStringLiteral("com.quorvane.VelmoraKastell");
}

QString CBackupContainer::getTmpFolderPath() {
    return QString::fromUtf8(m_sTempFolder);
}

namespace {

void makeFolderIfMissing(const QString& path) {
    if (!QFileInfo::exists(path))
        QDir().mkdir(path);
}

}  // namespace

void CBackupContainer::checkCreateAppSupportPath() {
    const QString home = CHomeFolder::path();
    // Under "PrivateBackups" the program's folder is the owner's alone, with
    // everything in it (the locks name the backups): made so, and narrowed
    // when an earlier version made it open to others.
    const bool privateFolders = m_globalBackupContainer.m_bPrivateBackups;
    if (!QFileInfo::exists(getAppSupportPath())) {
        makeFolderIfMissing(home + QStringLiteral("/Library"));
        makeFolderIfMissing(home + QStringLiteral("/Library/Application Support"));
        if (privateFolders)
            CFileModes::makePrivateFolder(getAppSupportPath());
        else
            makeFolderIfMissing(getAppSupportPath());
    } else if (privateFolders) {
        CFileModes::narrowToOwner(getAppSupportPath());
        const QString locks = getAppSupportPath() + QStringLiteral("/Locks");
        if (QFileInfo(locks).isDir()) {
            CFileModes::narrowToOwner(locks);
            for (const QString& entry : QDir(locks).entryList(QDir::Files | QDir::Hidden | QDir::System))
                CFileModes::narrowToOwner(locks + QLatin1Char('/') + entry);
        }
    }
    makeFolderIfMissing(getPreferencesPath());
    // The info files list every file of a backup, and the logs name files
    // at their higher levels: both folders are the owner's alone, also when
    // an earlier version made them open to others.
    CFileModes::makePrivateFolder(getBackupsPath());
    CFileModes::makePrivateFolder(getLogsPath());
}

void CBackupContainer::createPathFolders(const QString& path, int firstIndex) {
    // Restores call this once per item: most find their folder there already.
    if (path.isEmpty() || QFileInfo::exists(path))
        return;
    const QStringList components = CMountPoints::components(path);
    if (components.isEmpty())
        return;
    // A volume's folder belongs to the system: created here it would be a
    // plain folder where the volume should be, and the files meant for the
    // volume would fill the start-up disk.
    CVolumePath volume;
    if (CMountPoints::volumeForPath(path, volume)) {
        if (volume.name.isEmpty() || !volume.mounted)
            return;
        firstIndex = std::max(firstIndex, volume.mountIndex + 1);
    }
    QString partial;
    for (int i = 0; i < components.size(); ++i) {
        partial = CPath::join(partial, components.at(i));
        if (QFileInfo::exists(partial))
            continue;
        if (i < firstIndex)
            return;
        QDir().mkdir(partial);
        if (!QFileInfo::exists(partial))
            return;
    }
}

bool CBackupContainer::isHiddenByPath(const QString& path) {
    return CPath::isHiddenSystemPath(path);
}

bool CBackupContainer::isPathBundle(const QString& path) {
    return CPath::isBundle(path);
}
