/*
 * Turns the kernel's mount table into the list of volumes offered to the user. mounted() reads the
 * table once and passes it, with the labels and the removable mount points, to fromMountTable(),
 * which drops hidden and pseudo mounts and keeps those that CMountPoints places directly on a
 * volume's folder. The start-up volume is put in front whether or not the table lists it.
 * volumeForPath() then searches such a list by path components.
 */
#include "platform/CLocalVolumes.h"

#include <QDir>
#include <QFileInfo>

#include "platform/CStrings.h"

namespace {

// File systems of the kernel that hold no files of the user.
bool isPseudoFileSystem(const QString& type) {
    static const QStringList types = {
        QStringLiteral("autofs"),
        QStringLiteral("proc"),
        QStringLiteral("sysfs"),
        QStringLiteral("devtmpfs"),
        QStringLiteral("devpts"),
        QStringLiteral("cgroup"),
        QStringLiteral("cgroup2"),
        QStringLiteral("securityfs"),
        QStringLiteral("debugfs"),
        QStringLiteral("tracefs"),
        QStringLiteral("configfs"),
        QStringLiteral("fusectl"),
        QStringLiteral("mqueue"),
        QStringLiteral("hugetlbfs"),
        QStringLiteral("pstore"),
        QStringLiteral("bpf"),
        QStringLiteral("binfmt_misc"),
        QStringLiteral("efivarfs"),
        QStringLiteral("rpc_pipefs"),
        QStringLiteral("nsfs"),
        // FUSE file systems of the desktop and of containers, not of files
        QStringLiteral("fuse.gvfsd-fuse"),
        QStringLiteral("fuse.portal"),
        QStringLiteral("fuse.lxcfs"),
        QStringLiteral("fuse.snapfuse"),
    };
    return types.contains(type);
}

// Shares of other machines: by their type, or by a source that names a host.
bool isNetworkFileSystem(const CMountEntry& entry) {
    static const QStringList types = {
        QStringLiteral("nfs"),         QStringLiteral("nfs4"),        QStringLiteral("cifs"),
        QStringLiteral("smb3"),        QStringLiteral("smbfs"),       QStringLiteral("ncpfs"),
        QStringLiteral("afs"),         QStringLiteral("ceph"),        QStringLiteral("glusterfs"),
        QStringLiteral("9p"),          QStringLiteral("davfs"),       QStringLiteral("fuse.sshfs"),
        QStringLiteral("fuse.davfs2"), QStringLiteral("fuse.rclone"), QStringLiteral("fuse.s3fs"),
    };
    if (types.contains(entry.fsType))
        return true;
    // Sources such as //server/share and server:/export name a host; a device path like /dev/sda1
    // matches neither form.
    return entry.device.startsWith(QLatin1String("//")) ||
           (!entry.device.startsWith(QLatin1Char('/')) && entry.device.contains(QLatin1String(":/")));
}

// "\x20" and the like, as udev writes them into link names.
QString decodeUdevName(const QString& name) {
    // Decoding runs on bytes because one letter can span several escapes: \xc3\xa9 is a single é
    // in UTF-8. An escape that is cut short or not hexadecimal is kept as written.
    QByteArray out;
    const QByteArray bytes = QFile::encodeName(name);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes.at(i) == '\\' && i + 3 < bytes.size() && bytes.at(i + 1) == 'x') {
            bool ok = false;
            const int value = bytes.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(bytes.at(i));
    }
    return QString::fromUtf8(out);
}

QString canonicalOr(const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist; the path is then used as given.
    return canonical.isEmpty() ? path : canonical;
}

}  // namespace

QList<CLocalVolume> CLocalVolumes::mounted() {
    const QList<CMountEntry> table = CMountPoints::mountTable();
    return fromMountTable(table, labelsByDevice(QStringLiteral("/dev/disk/by-label")),
                          CMountPoints::removableMediaPaths(table, QStringLiteral("/sys/block")));
}

QList<CLocalVolume> CLocalVolumes::fromMountTable(const QList<CMountEntry>& table, const QMap<QString, QString>& labels,
                                                  const QStringList& removablePaths) {
    QStringList mountPoints;
    for (const CMountEntry& entry : table)
        mountPoints.append(entry.mountPoint);

    auto makeVolume = [&](const CMountEntry& entry, const QString& name) {
        CLocalVolume volume;
        volume.path = entry.mountPoint;
        volume.device = entry.device;
        volume.fsType = entry.fsType;
        volume.writable = !entry.readOnly;
        volume.removable = removablePaths.contains(entry.mountPoint);
        // A FUSE type with a subtype counts as network, but fuseblk, used for local disks, has no
        // dot and does not.
        volume.network = isNetworkFileSystem(entry) || entry.fsType.startsWith(QLatin1String("fuse."));
        // labels is keyed by canonical device path, so a source like /dev/disk/by-uuid/X must be
        // resolved first. A source without a leading slash, such as tmpfs, has no label.
        const QString label =
            entry.device.startsWith(QLatin1Char('/')) ? labels.value(canonicalOr(entry.device)) : QString();
        volume.displayName = label.isEmpty() ? name : label;
        return volume;
    };

    QList<CLocalVolume> volumes;
    CLocalVolume startup;
    bool haveStartup = false;
    for (qsizetype i = 0; i < table.size(); ++i) {
        const CMountEntry& entry = table.at(i);
        // A later mount on the same folder hides this one.
        bool hidden = false;
        // Only the rest of the table is searched, so of several mounts on one folder the last
        // survives.
        for (qsizetype j = i + 1; j < table.size() && !hidden; ++j)
            hidden = table.at(j).mountPoint == entry.mountPoint;
        if (hidden)
            continue;
        // Checked before the pseudo file systems, so the root is listed whatever its type is.
        if (entry.mountPoint == QLatin1String("/")) {
            startup = makeVolume(entry, startupFallbackName());
            haveStartup = true;
            continue;
        }
        if (isPseudoFileSystem(entry.fsType))
            continue;
        CVolumePath place;
        // With /media/ann/USB mounted, a mount at /media/ann/USB/data yields the place
        // /media/ann/USB and is skipped, since the two folders differ. A mount at /media itself
        // yields an empty name.
        if (!CMountPoints::volumeForPath(entry.mountPoint, mountPoints, place) || place.name.isEmpty() ||
            QDir::cleanPath(place.mountPoint) != QDir::cleanPath(entry.mountPoint))
            continue;  // not a volume's own folder
        volumes.append(makeVolume(entry, place.name));
    }
    if (!haveStartup) {
        // Every system has one, even when the table could not be read.
        startup.path = QStringLiteral("/");
        startup.displayName = startupFallbackName();
    }
    volumes.prepend(startup);
    return volumes;
}

QMap<QString, QString> CLocalVolumes::labelsByDevice(const QString& byLabelFolder) {
    QMap<QString, QString> labels;
    const QDir folder(byLabelFolder);
    // QDir::System is needed because the links lead to block devices, which are not regular files.
    for (const QFileInfo& link : folder.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        const QString device = link.canonicalFilePath();
        // A link whose device is gone has no canonical path.
        if (!device.isEmpty())
            labels.insert(device, decodeUdevName(link.fileName()));
    }
    return labels;
}

const CLocalVolume* CLocalVolumes::volumeForPath(const QList<CLocalVolume>& volumes, const QString& path) {
    const QStringList parts = CMountPoints::components(QDir::cleanPath(path));
    const CLocalVolume* best = nullptr;
    qsizetype bestLength = -1;
    for (const CLocalVolume& volume : volumes) {
        const QStringList mount = CMountPoints::components(volume.path);
        // The root has one component and /media/a/USB four, so the longer one wins. For equal
        // lengths the first in the list is kept.
        if (mount.isEmpty() || mount.size() > parts.size() || mount.size() <= bestLength)
            continue;
        if (parts.mid(0, mount.size()) == mount) {
            best = &volume;
            bestLength = mount.size();
        }
    }
    // The pointer leads into the caller's list and is valid only while that list lives unchanged.
    return best;
}

QString CLocalVolumes::startupFallbackName() {
    return CStrings::localized("Start-up Volume");
}
