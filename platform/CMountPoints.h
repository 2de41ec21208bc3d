#pragma once
// Where volumes are mounted, and whether they are. A volume lives on a mount
// point below one of the mount roots: "/Volumes/<name>", and the Linux roots
// "/media/<user>/<name>" (or "/media/<name>"), "/run/media/<user>/<name>" and
// "/mnt/<name>". Below "/Volumes" a volume is mounted when its folder exists.
// Below the Linux roots that is not enough: fstab mount points and folders
// left behind by an unmount stay there while nothing is mounted, so a volume
// counts as mounted only when the mount table lists its folder. Either way a
// caller can tell a missing volume from a folder it may create.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct CMountEntry {
    QString device;         // the mount source: "/dev/sdb1", "tmpfs", "server:/x"
    QString mountPoint;     // absolute path, escapes decoded
    QString fsType;         // "ext4", "vfat", "tmpfs", "nfs4"...
    QString root;           // the mounted folder of the source: "/" unless a bind mount of a part
    bool readOnly = false;  // mounted read-only (the mount's or the file system's "ro")
};

// A path's volume, as far as the path names one.
struct CVolumePath {
    QString mountPoint;   // the folder the volume is (or would be) mounted on
    QString name;         // the volume's name: the mount point's last component
    int mountIndex = -1;  // component index of the mount point ("/" is 0)
    bool mounted = false;
};

class CMountPoints {
public:
    // "/" and then the names of path ("/a//b/" gives "/", "a", "b"); a
    // relative path starts with its first name.
    static QStringList components(const QString& path);

    // The mount table of this process (/proc/self/mountinfo), in its order.
    static QList<CMountEntry> mountTable();
    static QList<CMountEntry> parseMountInfo(const QByteArray& text);

    // True when path lies below a mount root; then volume tells which volume
    // the path is on. A path that stops above the volume's own folder
    // ("/Volumes", "/media/ann") names no volume: true with an empty name.
    // mountPoints are the mount table's folders (canonical paths).
    static bool volumeForPath(const QString& path, CVolumePath& volume);
    static bool volumeForPath(const QString& path, const QStringList& mountPoints, CVolumePath& volume);

    // True when one of the components of path that can name a volume below
    // a mount root equals name ("/media/ann/Backup Disc/x" for "Backup Disc").
    static bool isOnVolumeNamed(const QString& path, const QString& name);

    // Mount points of the volumes mounted below the Linux mount roots whose
    // name begins with prefix ("Backup Disc" finds "/media/ann/Backup
    // Disc" and "/mnt/Backup Disc1"), in the order of the mount table.
    static QStringList mountedVolumesNamed(const QString& prefix);
    static QStringList mountedVolumesNamed(const QList<CMountEntry>& table, const QString& prefix);

    // Mount points of removable media, in the order of the mount table: the
    // mounts of block devices whose disk has "1" in /sys/block/<disk>/removable.
    static QStringList removableMediaPaths();
    static QStringList removableMediaPaths(const QList<CMountEntry>& table, const QString& sysBlockFolder);
};
