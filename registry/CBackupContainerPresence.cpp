// Presence checks of files and volumes, with the alerts that let the user
// put the file or the volume in place and try again.
#include <QFileInfo>

#include "platform/CAlerts.h"
#include "platform/CMountPoints.h"
#include "platform/CStrings.h"
#include "registry/CBackupContainer.h"

namespace {

const QString kBurnedDiscName = QStringLiteral("Backup Disc");

// Paths on a burned disc, where a missing file usually means another disc.
bool isOnBurnedDisc(const QString& path) {
    return path.startsWith(QStringLiteral("/Volumes/") + kBurnedDiscName) ||
           CMountPoints::isOnVolumeNamed(path, kBurnedDiscName);
}

// The volume a path names: its mount point and name, and whether it is
// mounted now. False when the path names no volume.
struct CVolumeProbe {
    QString path;
    QString mountPoint;
    QString name;
    bool underMountRoot = false;

    bool init(const QString& target) {
        path = target;
        CVolumePath volume;
        if (CMountPoints::volumeForPath(target, volume)) {
            underMountRoot = true;
            mountPoint = volume.mountPoint;
            name = volume.name;
            return !name.isEmpty();
        }
        const QStringList parts = CMountPoints::components(target);
        if (parts.size() < 3)
            return false;
        mountPoint = parts.at(0) == QLatin1String("/") ? QLatin1Char('/') + parts.at(1) + QLatin1Char('/') + parts.at(2)
                                                       : parts.mid(0, 3).join(QLatin1Char('/'));
        name = parts.at(2);
        return true;
    }

    bool isMounted() const {
        if (!underMountRoot)
            return QFileInfo::exists(mountPoint);
        // Asked again each time: the user may have mounted another volume
        // (a Linux volume may even land one level higher).
        CVolumePath volume;
        return CMountPoints::volumeForPath(path, volume) && volume.mounted;
    }
};

}  // namespace

int CBackupContainer::checkFileExisting(const QString& path, bool interactive) {
    if (QFileInfo::exists(path))
        return presencePresent;
    if (!interactive)
        return presenceMissing;

    const QString title = CStrings::localizedFormat("File \"%@\" has not found.", {path});
    QString message = CStrings::localized("Make sure the file is located in specified directory");
    if (isOnBurnedDisc(path))
        message = CStrings::format(QStringLiteral("%@\n%@"),
                                   {message, CStrings::localized("Maybe you have to change the disc.")});
    const QStringList buttons = {CStrings::localized("Retry"), CStrings::localized("Abort"),
                                 CStrings::localized("Skip")};
    for (;;) {
        switch (CAlerts::critical(title, message, buttons)) {
        case 0:  // Retry
            if (QFileInfo::exists(path))
                return presencePresent;
            break;
        case 2:
            return presenceMissing;
        default:  // "Abort", or an alert closed without a button
            return presenceAborted;
        }
    }
}

int CBackupContainer::checkIfVolumeMounted(const QString& path, bool interactive) {
    CVolumeProbe volume;
    if (path.isEmpty() || !volume.init(path))
        return presenceMissing;
    if (volume.isMounted())
        return presencePresent;
    if (!interactive)
        return presenceMissing;

    const QString title = CStrings::localizedFormat("Volume \"%@\" has not mounted.", {volume.name});
    const QString message = CStrings::localized("Please, mount the volume/device before continue");
    const QStringList buttons = {CStrings::localized("Continue"), CStrings::localized("Cancel")};
    for (;;) {
        if (CAlerts::critical(title, message, buttons) != 0)
            return presenceAborted;
        if (volume.isMounted())
            return presencePresent;
    }
}

QString CBackupContainer::getVolumeName(const QString& path) {
    CVolumeProbe volume;
    if (path.isEmpty() || !volume.init(path))
        return {};
    return volume.name;
}

QStringList CBackupContainer::getRemovableMediaPaths() {
    return CMountPoints::removableMediaPaths();
}
