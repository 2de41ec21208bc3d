#pragma once
// The items of the settings panel's device pop-up, without widgets: the
// mounted local volumes (tag 0 for "/", 1 for the others; a read-only
// volume's item is disabled), then, after a separator, the disc writers
// (tag 2), and, when a backup's stored device is not among them, a separator
// and an added item for it (tagged with its stored type).
#include <QList>
#include <QString>
#include <QStringList>

#include "core/CBackup.h"
#include "platform/CLocalVolumes.h"

struct CDeviceMenuItem {
    enum Kind { Volume, Separator, DiscWriter, Added };
    Kind kind = Volume;
    QString title;
    int tag = -1;
    bool enabled = true;
    // The image: a theme icon name for a volume's kind, and one of the
    // application's own images ("HDLocation", "RemovableVolume",
    // "CDAudioVolumeIcon", "diskimagedoc", "UnknownDevice").
    QString themeIcon;
    QString imageName;
    QString path;  // a volume's mount point
};

class CDeviceMenu {
public:
    // The items for the volumes (the start-up volume first) and the names
    // of the disc writers that write CD or DVD.
    static QList<CDeviceMenuItem> build(const QList<CLocalVolume>& volumes, const QStringList& discWriters);
    // Selects the device of a backup: from the first item with tag type on,
    // the first item with that tag whose title is name (any title when name
    // is empty). When there is none and adding is allowed, appends a
    // separator and an item for it. Answers the index to select, or -1.
    static int select(QList<CDeviceMenuItem>& items, const QString& name, CBDeviceType type, bool addIfNotFound);
    // The image of an item added for a stored device of type.
    static QString imageForAddedDevice(int type);
    // The icon of a volume from the desktop's icon theme (removable,
    // optical or fixed drive), and the application's own image for it when
    // the theme has none.
    static QString themeIconForVolume(const CLocalVolume& volume);
    static QString imageForVolume(const CLocalVolume& volume);
};
