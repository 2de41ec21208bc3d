/*
 * Turns hand-written mount tables into volume lists, so the expected results do not depend on what
 * the machine has mounted. The text goes through CMountPoints::parseMountInfo first, and
 * CLocalVolumes::fromMountTable then filters, names and flags the entries with the help of a label
 * map and a list of removable paths. The label map is tested separately on a folder of real links.
 * Looking up the volume of a path needs only a list with the paths filled in.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "QtPrinters.h"

#include "platform/CLocalVolumes.h"

namespace {

// Flattens each volume to one string, such as "/mnt/Share|Share|rw|network", so that a single
// comparison covers the fields and the order of the list.
QStringList describe(const QList<CLocalVolume>& volumes) {
    QStringList out;
    for (const CLocalVolume& v : volumes)
        out.append(QStringLiteral("%1|%2|%3%4%5")
                       .arg(v.path, v.displayName, v.writable ? QStringLiteral("rw") : QStringLiteral("ro"),
                            v.removable ? QStringLiteral("|removable") : QString(),
                            v.network ? QStringLiteral("|network") : QString()));
    return out;
}

}  // namespace

TEST(LocalVolumesTest, ParsesTypeRootAndReadOnlyOfTheMountTable) {
    // A lone dash separates the mount's own fields from type, device and file system options. The
    // number of optional fields before it varies ("shared:1" in the last line, none in the
    // others), so the type cannot be taken from a fixed column.
    const QList<CMountEntry> table = CMountPoints::parseMountInfo(
        "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
        "40 27 8:17 / /media/ann/CD ro,nosuid - iso9660 /dev/sr0 ro\n"
        "41 27 0:40 / /mnt/Frozen rw - tmpfs tmpfs ro,size=1024k\n"
        "42 27 254:0 /etc/hosts /etc/hosts rw shared:1 - ext4 /dev/vda rw\n");
    ASSERT_EQ(table.size(), 4);
    EXPECT_EQ(table[0].fsType, QStringLiteral("ext4"));
    EXPECT_EQ(table[0].root, QStringLiteral("/"));
    EXPECT_FALSE(table[0].readOnly);
    EXPECT_TRUE(table[1].readOnly);  // the mount's own option
    EXPECT_TRUE(table[2].readOnly);  // the file system's option
    // A root other than "/" means that only a part of the file system is mounted, here a single
    // file.
    EXPECT_EQ(table[3].root, QStringLiteral("/etc/hosts"));
    EXPECT_EQ(table[3].fsType, QStringLiteral("ext4"));
}

TEST(LocalVolumesTest, VolumesOfAMountTable) {
    // Eighteen mounts give eleven volumes. Left out are /proc, /dev, /boot/efi, the autofs entry,
    // the tmpfs three levels below /mnt and the gvfs folder under /run/user. The two mounts on
    // /mnt/Ram count once, and the later one decides: its mount options say rw but its file system
    // says ro, so the volume is read-only.
    const QList<CMountEntry> table = CMountPoints::parseMountInfo(
        "21 27 0:20 / /proc rw - proc proc rw\n"
        "23 27 0:6 / /dev rw - devtmpfs devtmpfs rw\n"
        "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
        "30 27 8:1 / /boot/efi rw - vfat /dev/vda1 rw\n"
        "35 27 0:50 / /mnt/Share rw - nfs4 server:/export rw\n"
        "36 27 0:51 / /media/ann/Office rw - cifs //nas/office rw\n"
        "37 27 8:17 / /media/ann/My\\040Stick rw,nosuid - vfat /dev/sdb1 rw\n"
        "38 27 0:40 / /mnt/Ram rw - tmpfs tmpfs rw\n"
        "39 27 0:41 / /mnt/Auto rw - autofs systemd-1 rw\n"
        "40 27 8:33 / /media/ann/CD ro - iso9660 /dev/sr0 ro\n"
        "41 27 0:25 / /mnt/deep/inside/volume ro - tmpfs tmpfs ro\n"
        "42 27 0:42 / /Volumes/Mac rw - hfsplus /dev/sdc2 rw\n"
        "43 27 0:43 / /media/usb0 rw - ext4 /dev/sdd1 rw\n"
        "44 38 0:44 / /mnt/Ram rw - ext4 /dev/sde1 ro\n"
        "45 27 0:45 / /media/ann/Box rw - fuse.sshfs ann@box:/home/ann rw\n"
        "46 27 0:46 / /mnt/Cloud rw - fuse.rclone drive: rw\n"
        "47 27 0:47 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw\n"
        "48 27 0:48 / /mnt/Vault rw - fuse.gocryptfs /home/ann/.vault rw\n");
    // Labels are looked up by device. /dev/sdd1 is therefore shown as "Holiday Photos" and not as
    // usb0, while a volume without a label takes the last part of its mount point.
    const QMap<QString, QString> labels = {{QStringLiteral("/dev/vda"), QStringLiteral("Debian")},
                                           {QStringLiteral("/dev/sdd1"), QStringLiteral("Holiday Photos")}};
    // The removable paths are compared with the unescaped mount point, "My Stick" and not
    // "My\040Stick". The CD is not in this list and so does not get the flag, whatever its file
    // system.
    const QList<CLocalVolume> volumes =
        CLocalVolumes::fromMountTable(table, labels, {QStringLiteral("/media/ann/My Stick")});
    EXPECT_EQ(describe(volumes), QStringList({
                                     "/|Debian|rw",                          // the start-up volume first, by its label
                                     "/mnt/Share|Share|rw|network",          // NFS
                                     "/media/ann/Office|Office|rw|network",  // SMB
                                     "/media/ann/My Stick|My Stick|rw|removable", "/media/ann/CD|CD|ro",
                                     "/Volumes/Mac|Mac|rw", "/media/usb0|Holiday Photos|rw",
                                     "/mnt/Ram|Ram|ro",                // the disk mounted over the RAM disk
                                     "/media/ann/Box|Box|rw|network",  // sshfs
                                     "/mnt/Cloud|Cloud|rw|network",    // rclone
                                     "/mnt/Vault|Vault|rw|network",    // another FUSE mount
                                 }));
}

TEST(LocalVolumesTest, TheStartupVolumeIsAlwaysThere) {
    // Even an empty table yields the start-up volume, writable and with the fallback name, as
    // there is no label to take.
    const QList<CLocalVolume> volumes = CLocalVolumes::fromMountTable({}, {}, {});
    ASSERT_EQ(volumes.size(), 1);
    EXPECT_TRUE(volumes[0].isStartup());
    EXPECT_EQ(volumes[0].displayName, CLocalVolumes::startupFallbackName());
    EXPECT_TRUE(volumes[0].writable);
}

TEST(LocalVolumesTest, LabelsComeFromTheLinksOfTheLabelFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile device(dir.filePath(QStringLiteral("sdb1")));
    ASSERT_TRUE(device.open(QIODevice::WriteOnly));
    device.close();
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("by-label"))));
    // A label can hold characters that a link's name cannot, so they are written as hex escapes:
    // \x20 is a space and \x2f a slash, which gives "My Stick/A". The relative target counts from
    // the label folder, so ../sdb1 is the file made above.
    ASSERT_TRUE(QFile::link(QStringLiteral("../sdb1"), dir.filePath(QStringLiteral("by-label/My\\x20Stick\\x2fA"))));
    // A link whose device is gone adds no entry, hence the size of 1 below.
    ASSERT_TRUE(QFile::link(QStringLiteral("../gone"), dir.filePath(QStringLiteral("by-label/Gone"))));
    const QMap<QString, QString> labels = CLocalVolumes::labelsByDevice(dir.filePath(QStringLiteral("by-label")));
    EXPECT_EQ(labels.size(), 1);
    // The key is the resolved device path, so the expected side is made canonical too, in case the
    // temporary folder itself lies behind a link.
    EXPECT_EQ(labels.value(QFileInfo(device).canonicalFilePath()), QStringLiteral("My Stick/A"));
}

TEST(LocalVolumesTest, TheVolumeOfAPathIsTheDeepestThatHoldsIt) {
    QList<CLocalVolume> volumes(3);
    volumes[0].path = QStringLiteral("/");
    volumes[1].path = QStringLiteral("/media/ann/USB");
    volumes[2].path = QStringLiteral("/media/ann/USB/inner");
    // Whole path components are compared after cleaning: "/media/ann/USB/../USB2" becomes
    // "/media/ann/USB2", which only "/" holds. For "/media/ann/USB/inner/x" all three volumes
    // match and the longest path wins.
    const struct {
        const char* path;
        const char* volume;
    } cases[] = {
        {"/home/ann/Backups", "/"},
        {"/media/ann/USB", "/media/ann/USB"},
        {"/media/ann/USB/Backups/", "/media/ann/USB"},
        {"/media/ann/USB2/Backups", "/"},  // a longer name is another volume
        {"/media/ann/USB/inner/x", "/media/ann/USB/inner"},
        {"/media/ann/USB/../USB2", "/"},
    };
    for (const auto& c : cases) {
        const CLocalVolume* volume = CLocalVolumes::volumeForPath(volumes, QString::fromUtf8(c.path));
        ASSERT_NE(volume, nullptr) << c.path;
        EXPECT_EQ(volume->path, QString::fromUtf8(c.volume)) << c.path;
    }
    // Without the root volume nothing holds the path, and the answer is a null pointer that a
    // caller has to expect.
    EXPECT_EQ(CLocalVolumes::volumeForPath(volumes.mid(1), QStringLiteral("/home/ann")), nullptr);
}
