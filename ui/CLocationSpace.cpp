/*
 * Measures whether the next full build fits at a backup's location and words the result. measure
 * fills the sizes first and then settles the state by a chain of early returns, from the device
 * type through the path and the mount to the free space. Fields that a return leaves unset keep
 * their defaults, so text() has to choose its sentences by state.
 */
#include "ui/CLocationSpace.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStorageInfo>

#include "core/CBackup.h"
#include "core/CBackupItem.h"
#include "platform/CMountPoints.h"
#include "platform/CStrings.h"

quint64 CLocationSpace::includedBytesOf(const CBackup& backup) {
    quint64 total = 0;
    backup.walkItems([&total](CBackupItem& item) {
        // Returning false keeps the walk out of a switched-off folder, so included items below it
        // are not counted either.
        if (!item.isIncluded())
            return false;
        if (!item.hasAttr(CBackupItem::attrDirectory | CBackupItem::attrSymLink))
            total += item.m_nSize;
        return true;
    });
    return total;
}

std::optional<quint64> CLocationSpace::freeBytesAt(const QString& path) {
    QString folder = QDir::cleanPath(path);
    // A destination need not exist yet: for "/srv/backups/new" with only "/srv" present, "/srv" is
    // measured. The climb ends where a path is its own parent.
    while (!folder.isEmpty() && !QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).path();
        if (parent == folder)
            break;
        folder = parent;
    }
    const QStorageInfo storage(folder);
    // Qt reports -1 for a size it cannot read; converted to unsigned, that would look like
    // enormous free space.
    if (!storage.isValid() || !storage.isReady() || storage.bytesAvailable() < 0)
        return std::nullopt;
    return quint64(storage.bytesAvailable());
}

CLocationSpace CLocationSpace::measure(const CBackup& backup, const QList<CLocalVolume>& volumes) {
    CLocationSpace space;
    // A tree of bare top-level folders has not been scanned yet.
    backup.walkItems([&space](CBackupItem& item) {
        // One item that is not a folder, or one folder with children, proves a scan; the result
        // then tells the walk to go no deeper.
        if (!item.hasAttr(CBackupItem::attrDirectory) || !item.m_aItems.empty())
            space.scanned = true;
        return !space.scanned;
    });
    space.includedBytes = includedBytesOf(backup);
    // This comes before the path checks because a disc backup needs no destination folder. The
    // included size is already set, so the text can still show it.
    if (backup.m_nDeviceType == devDiscWriter) {
        space.state = stDisc;
        return space;
    }
    const QString dest = backup.m_sDestPath;
    if (dest.isEmpty() || !dest.startsWith(QLatin1Char('/'))) {
        space.state = stNoLocation;
        return space;
    }
    // Below a mount root the volume must be mounted: the folders under an
    // empty mount point belong to the start-up volume.
    CVolumePath place;
    if (CMountPoints::volumeForPath(dest, place) && !place.name.isEmpty() && !place.mounted) {
        space.state = stNotMounted;
        space.volumeName = place.name;
        return space;
    }
    // When no listed volume holds the path the name stays empty, and text() gives the free space
    // without a name.
    if (const CLocalVolume* volume = CLocalVolumes::volumeForPath(volumes, dest))
        space.volumeName = volume->displayName;
    const std::optional<quint64> free = freeBytesAt(dest);
    if (!free) {
        space.state = stUnknown;
        return space;
    }
    space.freeBytes = *free;
    // An exact match counts as fitting. With 600 bytes included and 500 free, a compressed backup
    // may not fit, because its archive can turn out smaller, while an uncompressed one will not.
    if (space.includedBytes <= space.freeBytes)
        space.state = stFits;
    else
        space.state = backup.m_bCompression ? stMayNotFit : stWillNotFit;
    return space;
}

QString CLocationSpace::text() const {
    const QLocale locale;
    // One decimal, as the progress of a task shows sizes.
    const QString included = locale.formattedDataSize(qint64(includedBytes), 1);
    const QString free = locale.formattedDataSize(qint64(freeBytes), 1);
    const QString holds = scanned ? CStrings::localizedFormat("The backup holds %@ (last scan).", {included})
                                  : CStrings::localized("Its size is known after the first build.");
    const QString where = volumeName.isEmpty() ? CStrings::localizedFormat("%@ free.", {free})
                                               : CStrings::localizedFormat("%@ free on \"%@\".", {free, volumeName});
    switch (state) {
    case stNoLocation:
        return CStrings::format(QStringLiteral("%@ %@"), {CStrings::localized("No folder chosen yet."), holds});
    case stDisc:
        return CStrings::format(QStringLiteral("%@ %@"),
                                {CStrings::localized("Archives are built in a temporary folder, then burned."), holds});
    case stNotMounted:
        return CStrings::localizedFormat("The volume \"%@\" is not mounted.", {volumeName});
    case stUnknown:
        // Only the backup's size is given: freeBytes is still 0 here, and showing it would claim a
        // full volume.
        return holds;
    case stFits:
        return CStrings::format(QStringLiteral("%@ %@"), {where, holds});
    case stMayNotFit:
        return CStrings::format(
            QStringLiteral("%@ %@"),
            {where, CStrings::localizedFormat(
                        "The next full build may not fit: the backup holds %@ before compression.", {included})});
    case stWillNotFit:
        return CStrings::format(
            QStringLiteral("%@ %@"),
            {where, CStrings::localizedFormat("The next full build will not fit: it needs about %@.", {included})});
    }
    // Reached only by a value outside the enum. Without a default label, compilers can warn when a
    // new state is not handled.
    return QString();
}
