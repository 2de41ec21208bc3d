/*
 * Builds the pop-up's items as a plain list and finds the one that stands for a backup's device.
 * An item's tag holds the device type, and select matches on tag and title together, so it has to
 * run on the list that build filled. When it finds nothing it may extend that list, so the caller
 * must show the items as they are after the call.
 */
#include "ui/CDeviceMenu.h"

namespace {

bool isOptical(const CLocalVolume& volume) {
    return volume.fsType == QLatin1String("iso9660") || volume.fsType == QLatin1String("udf");
}

}  // namespace

QString CDeviceMenu::themeIconForVolume(const CLocalVolume& volume) {
    // The file system is tested first, so a disc in a volume that is also marked removable still
    // gets the disc icon.
    if (isOptical(volume))
        return QStringLiteral("media-optical");
    if (volume.network)
        return QStringLiteral("folder-remote");
    if (volume.removable)
        return QStringLiteral("drive-removable-media");
    return QStringLiteral("drive-harddisk");
}

QString CDeviceMenu::imageForVolume(const CLocalVolume& volume) {
    if (isOptical(volume))
        return QStringLiteral("CDAudioVolumeIcon");
    // A network volume has no image of its own: unless it is optical or removable it gets
    // "HDLocation", although its theme icon is "folder-remote".
    if (volume.removable)
        return QStringLiteral("RemovableVolume");
    return QStringLiteral("HDLocation");
}

QList<CDeviceMenuItem> CDeviceMenu::build(const QList<CLocalVolume>& volumes, const QStringList& discWriters) {
    QList<CDeviceMenuItem> items;
    for (const CLocalVolume& volume : volumes) {
        CDeviceMenuItem item;
        item.kind = CDeviceMenuItem::Volume;
        item.title = volume.displayName;
        item.tag = volume.isStartup() ? devStartupVolume : devLocalVolume;
        item.enabled = volume.writable;
        item.themeIcon = themeIconForVolume(volume);
        item.imageName = imageForVolume(volume);
        item.path = volume.path;
        items.append(item);
    }
    if (!discWriters.isEmpty()) {
        // The separator appears only when writers follow it. It is disabled and tagged -1, and
        // select also skips it by its kind.
        items.append(CDeviceMenuItem{CDeviceMenuItem::Separator, {}, -1, false, {}, {}, {}});
        for (const QString& writer : discWriters) {
            CDeviceMenuItem item;
            item.kind = CDeviceMenuItem::DiscWriter;
            item.title = writer;
            item.tag = devDiscWriter;
            item.imageName = QStringLiteral("CDAudioVolumeIcon");
            items.append(item);
        }
    }
    return items;
}

int CDeviceMenu::select(QList<CDeviceMenuItem>& items, const QString& name, CBDeviceType type, bool addIfNotFound) {
    qsizetype start = -1;
    for (qsizetype i = 0; i < items.size() && start < 0; ++i) {
        if (items.at(i).kind != CDeviceMenuItem::Separator && items.at(i).tag == type)
            start = i;
    }
    if (start >= 0) {
        // The first loop stopped at the first item of this type, so an empty name selects that
        // one. For a name, the search goes on through later items with the same tag.
        for (qsizetype i = start; i < items.size(); ++i) {
            const CDeviceMenuItem& item = items.at(i);
            if (item.kind != CDeviceMenuItem::Separator && item.tag == type && (name.isEmpty() || item.title == name))
                return int(i);
        }
    }
    if (!addIfNotFound || name.isEmpty())
        return -1;
    // The added item carries the name and type asked for, so a second call with the same values
    // finds it instead of adding another.
    items.append(CDeviceMenuItem{CDeviceMenuItem::Separator, {}, -1, false, {}, {}, {}});
    CDeviceMenuItem added;
    added.kind = CDeviceMenuItem::Added;
    added.title = name;
    added.tag = type;
    added.imageName = imageForAddedDevice(type);
    items.append(added);
    return int(items.size() - 1);
}

QString CDeviceMenu::imageForAddedDevice(int type) {
    switch (type) {
    case devStartupVolume:
        return QStringLiteral("HDLocation");
    case devDiscWriter:
        return QStringLiteral("CDAudioVolumeIcon");
    case devDiskImage:
        return QStringLiteral("diskimagedoc");
    // A stored local volume other than the start-up one ends here as well, as nothing is known of
    // a volume that is not listed.
    default:
        return QStringLiteral("UnknownDevice");
    }
}
