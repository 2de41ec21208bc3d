/*
 * Tells which volume a path belongs to, using the kernel's mount table and a fixed set of mount
 * roots. Paths are split by components(), where "/" is component 0, and matched to a root by
 * rootOf(); the root's indices then pick the component that names the volume. mountTable() reads
 * the table afresh at each call, while overloads that take a table or a folder list let a caller
 * reuse one reading. removableMediaPaths() goes from mounted devices to their disks in sysfs.
 */
#include "platform/CMountPoints.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// A folder below which volumes are mounted. The volume's own folder is the
// component at volumeIndex; a Linux root also takes a volume mounted one
// level higher ("/media/usb0" beside "/media/ann/usb0").
struct CMountRoot {
    QStringList names;  // components after "/"
    int firstIndex;     // first component that may be a mount point
    int volumeIndex;    // the component that names the volume
    bool byMountTable;  // mounted only when the mount table lists the folder
};

// For /media/ann/usb0 the components are /, media, ann and usb0, so index 2 tries ann and index 3
// usb0. The list is static, which keeps the pointers given out by rootOf() valid.
const QList<CMountRoot>& mountRoots() {
    static const QList<CMountRoot> roots = {
        {{QStringLiteral("Volumes")}, 2, 2, false},
        {{QStringLiteral("media")}, 2, 3, true},
        {{QStringLiteral("run"), QStringLiteral("media")}, 4, 4, true},
        {{QStringLiteral("mnt")}, 2, 2, true},
    };
    return roots;
}

const CMountRoot* rootOf(const QStringList& components) {
    if (components.isEmpty() || components.first() != QLatin1String("/"))
        return nullptr;
    for (const CMountRoot& root : mountRoots()) {
        // Guards the at(i + 1) below. /media has two components against one root name and still
        // matches, though it has no volume component.
        if (components.size() <= root.names.size())
            continue;
        bool same = true;
        for (qsizetype i = 0; i < root.names.size() && same; ++i)
            same = components.at(i + 1) == root.names.at(i);
        if (same)
            return &root;
    }
    return nullptr;
}

// The path of components 0..index.
QString prefixPath(const QStringList& components, int index) {
    QString path;
    for (int i = 0; i <= index; ++i) {
        const QString& part = components.at(i);
        // The first component is "/" itself, so the second is added without another slash: /,
        // media and ann become /media/ann.
        if (path.isEmpty())
            path = part;
        else if (path.endsWith(QLatin1Char('/')))
            path += part;
        else
            path += QLatin1Char('/') + part;
    }
    return path;
}

bool isListed(const QString& folder, const QStringList& mountPoints) {
    // The table holds resolved paths, so a link to a mounted folder must be resolved before the
    // search. A missing folder has no canonical path and is looked up by its cleaned text.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return mountPoints.contains(canonical.isEmpty() ? QDir::cleanPath(folder) : canonical);
}

// Decodes the octal escapes (\040 for a blank) of a mountinfo field.
QString unescapeField(const QByteArray& field) {
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field.at(i);
        // My\040Disk holds octal 040, which is 32, a blank; a backslash without three octal digits
        // after it is copied unchanged.
        if (c == '\\' && i + 3 < field.size()) {
            const QByteArray digits = field.mid(i + 1, 3);
            bool ok = true;
            for (char d : digits)
                ok = ok && d >= '0' && d <= '7';
            if (ok) {
                out.append(char(digits.toInt(nullptr, 8)));
                i += 3;
                continue;
            }
        }
        out.append(c);
    }
    return QFile::decodeName(out);
}

QStringList mountFolders(const QList<CMountEntry>& table) {
    QStringList folders;
    folders.reserve(table.size());
    for (const CMountEntry& entry : table)
        folders.append(entry.mountPoint);
    return folders;
}

}  // namespace

QStringList CMountPoints::components(const QString& path) {
    QStringList parts;
    if (path.startsWith(QLatin1Char('/')))
        parts.append(QStringLiteral("/"));
    parts.append(path.split(QLatin1Char('/'), Qt::SkipEmptyParts));
    return parts;
}

QList<CMountEntry> CMountPoints::mountTable() {
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A /proc file has no size; read until the end.
    return parseMountInfo(file.readAll());
}

QList<CMountEntry> CMountPoints::parseMountInfo(const QByteArray& text) {
    // "36 35 98:0 /root /mnt/point opts [optional...] - fstype source superopts"
    QList<CMountEntry> table;
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 5)
            continue;
        CMountEntry entry;
        entry.root = unescapeField(fields.at(3));
        entry.mountPoint = unescapeField(fields.at(4));
        // Compares whole options, so errors=remount-ro does not count as ro.
        const auto isReadOnly = [](const QByteArray& options) { return options.split(',').contains("ro"); };
        entry.readOnly = fields.size() > 5 && isReadOnly(fields.at(5));
        // The optional fields from index 6 on vary in number, so the lone dash marks where the
        // rest starts. In "36 35 98:0 / /mnt/x rw master:1 - ext4 /dev/sdb1 rw" it is at 7, the
        // type at 8, the source at 9 and the superblock options at 10.
        const qsizetype separator = fields.indexOf("-", 6);
        if (separator >= 0 && separator + 1 < fields.size())
            entry.fsType = QString::fromUtf8(fields.at(separator + 1));
        if (separator >= 0 && separator + 2 < fields.size())
            entry.device = unescapeField(fields.at(separator + 2));
        // A mount is read-only when either the mount itself or its file system is.
        if (separator >= 0 && separator + 3 < fields.size())
            entry.readOnly = entry.readOnly || isReadOnly(fields.at(separator + 3));
        if (entry.mountPoint.startsWith(QLatin1Char('/')))
            table.append(entry);
    }
    return table;
}

bool CMountPoints::volumeForPath(const QString& path, CVolumePath& volume) {
    const QStringList parts = components(path);
    if (!rootOf(parts))
        return false;  // no need to read the mount table
    return volumeForPath(path, mountFolders(mountTable()), volume);
}

bool CMountPoints::volumeForPath(const QString& path, const QStringList& mountPoints, CVolumePath& volume) {
    const QStringList parts = components(path);
    const CMountRoot* root = rootOf(parts);
    if (!root)
        return false;
    // True from here on says only that path is under a root; a path like /media leaves volume
    // reset, with no name.
    volume = CVolumePath();
    for (int index = root->firstIndex; index <= root->volumeIndex && index < parts.size(); ++index) {
        const QString folder = prefixPath(parts, index);
        const bool mounted = root->byMountTable ? isListed(folder, mountPoints) : QFileInfo::exists(folder);
        // Shallow folders are tried first: a listed /media/usb0 ends the search at index 2. If
        // /media/ann is not listed, index 3 is taken even when unmounted, so an absent volume
        // still gets its name, with mounted false.
        if (mounted || index == root->volumeIndex) {
            volume.mountPoint = folder;
            volume.name = parts.at(index);
            volume.mountIndex = index;
            volume.mounted = mounted;
            break;
        }
    }
    return true;
}

bool CMountPoints::isOnVolumeNamed(const QString& path, const QString& name) {
    const QStringList parts = components(path);
    const CMountRoot* root = rootOf(parts);
    if (!root)
        return false;
    // Compares names only, without the mount table, so it also answers for volumes that are not
    // mounted.
    for (int index = root->firstIndex; index <= root->volumeIndex && index < parts.size(); ++index) {
        if (parts.at(index) == name)
            return true;
    }
    return false;
}

QStringList CMountPoints::mountedVolumesNamed(const QString& prefix) {
    return mountedVolumesNamed(mountTable(), prefix);
}

QStringList CMountPoints::mountedVolumesNamed(const QList<CMountEntry>& table, const QString& prefix) {
    const QStringList folders = mountFolders(table);
    QStringList found;
    for (const CMountEntry& entry : table) {
        const QStringList parts = components(entry.mountPoint);
        const CMountRoot* root = rootOf(parts);
        // Roots judged by mere existence, such as /Volumes, prove no mount and are left out.
        if (!root || !root->byMountTable)
            continue;
        CVolumePath volume;
        // A mount deeper inside a volume resolves to that volume's folder, not its own, and is
        // skipped; stacked mounts on one folder are listed once.
        if (volumeForPath(entry.mountPoint, folders, volume) && volume.mounted &&
            QDir::cleanPath(volume.mountPoint) == QDir::cleanPath(entry.mountPoint) && volume.name.startsWith(prefix) &&
            !found.contains(entry.mountPoint))
            found.append(entry.mountPoint);
    }
    return found;
}

QStringList CMountPoints::removableMediaPaths() {
    return removableMediaPaths(mountTable(), QStringLiteral("/sys/block"));
}

QStringList CMountPoints::removableMediaPaths(const QList<CMountEntry>& table, const QString& sysBlockFolder) {
    const QDir sysBlock(sysBlockFolder);
    QStringList disks;  // read once: the folders of the disks
    bool disksRead = false;
    QStringList paths;
    for (const CMountEntry& entry : table) {
        if (!entry.device.startsWith(QLatin1String("/dev/")))
            continue;
        // "/dev/disk/by-label/X" and the like are links to the kernel's name.
        const QString resolved = QFileInfo(entry.device).canonicalFilePath();
        const QString kernelName = QFileInfo(resolved.isEmpty() ? entry.device : resolved).fileName();
        if (kernelName.isEmpty())
            continue;
        // A whole disk has its own folder; a partition lies inside its disk's.
        QString disk;
        // /dev/sdb is found as sdb; /dev/sdb1 is not, and the search below finds it as sdb/sdb1,
        // giving the disk sdb.
        if (sysBlock.exists(kernelName)) {
            disk = kernelName;
        } else {
            if (!disksRead) {
                disks = sysBlock.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
                disksRead = true;
            }
            for (const QString& candidate : disks) {
                if (sysBlock.exists(candidate + QLatin1Char('/') + kernelName)) {
                    disk = candidate;
                    break;
                }
            }
        }
        if (disk.isEmpty())
            continue;
        QFile removable(sysBlock.filePath(disk + QStringLiteral("/removable")));
        // The kernel ends the value with a newline, hence trimmed().
        if (removable.open(QIODevice::ReadOnly) && removable.readAll().trimmed() == "1")
            paths.append(entry.mountPoint);
    }
    return paths;
}
