#pragma once
// The mounted local volumes a user can keep backups on, as the desktop shows
// them: the start-up volume "/" first, then, in the order of the mount table,
// every file system mounted as a volume below a mount root ("/Volumes/<name>",
// "/media/<user>/<name>", "/run/media/<user>/<name>", "/mnt/<name>").
// Network shares mounted there (NFS, SMB, sshfs, rclone and other FUSE
// mounts) are volumes too, marked as such; the kernel's pseudo file systems
// are not; a RAM disk (tmpfs) is. A volume's display name is its file system
// label, else the last component of its mount point.
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "platform/CMountPoints.h"

struct CLocalVolume {
    QString path;         // the mount point
    QString displayName;  // label, or the mount point's last component
    QString device;       // the mount source
    QString fsType;
    bool writable = true;    // not mounted read-only
    bool removable = false;  // on a disk the kernel calls removable
    bool network = false;    // a share of another machine (or a FUSE mount)
    bool isStartup() const { return path == QLatin1String("/"); }
};

class CLocalVolumes {
public:
    // The volumes mounted now.
    static QList<CLocalVolume> mounted();
    // The volumes of a mount table. labels maps devices (canonical paths)
    // to labels; removablePaths are the mount points of removable media.
    // A mount point listed twice counts once, with its last (visible) mount.
    static QList<CLocalVolume> fromMountTable(const QList<CMountEntry>& table, const QMap<QString, QString>& labels,
                                              const QStringList& removablePaths);
    // Labels of the block devices: the links of a folder like
    // /dev/disk/by-label, whose names escape bytes as "\xHH".
    static QMap<QString, QString> labelsByDevice(const QString& byLabelFolder);
    // The volume that holds path: the one with the longest mount point that
    // contains it (component-wise: "/media/a/USB" does not hold
    // "/media/a/USB2/x"); null when none does.
    static const CLocalVolume* volumeForPath(const QList<CLocalVolume>& volumes, const QString& path);
    // The start-up volume's name when its file system has no label.
    static QString startupFallbackName();
};
