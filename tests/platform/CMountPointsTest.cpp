/*
 * Checks how paths and mount tables are matched to volumes. parseMountInfo turns text into
 * entries, and the tests for names and removable media build such entries by hand. volumeForPath
 * and isOnVolumeNamed go by the position of a component below the mount roots /Volumes, /media,
 * /run/media and /mnt. Apart from one look at the live table, the input is made up, with names
 * chosen so that real mounts do not interfere.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "QtPrinters.h"

#include "platform/CMountPoints.h"

TEST(MountPointsTest, ComponentsOfAPath) {
    const struct {
        // The leading slash is a part of its own, which tells an absolute path from a relative one
        // and shifts the indexes of the other parts by one. Doubled and trailing slashes add no
        // empty parts.
        const char* path;
        QStringList parts;
    } cases[] = {
        {"/", {"/"}},
        {"/a//b/", {"/", "a", "b"}},
        {"/Volumes/Backup Disc/x", {"/", "Volumes", "Backup Disc", "x"}},
        {"rel/x", {"rel", "x"}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CMountPoints::components(QString::fromUtf8(c.path)), c.parts) << c.path;
}

TEST(MountPointsTest, ParsesMountInfoWithEscapesAndOptionalFields) {
    // The kernel writes special characters as three octal digits: \040 is 32, a space, and \134 is
    // 92, a backslash. The broken and the empty line are skipped without ending the parse, so five
    // lines give three entries.
    const QByteArray text =
        "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
        "36 27 8:17 / /media/ann/My\\040Stick rw,nosuid shared:5 master:1 - vfat /dev/sdb1 rw\n"
        "37 27 0:40 / /mnt/back\\134slash rw - tmpfs tmpfs rw\n"
        "broken line\n"
        "\n";
    const QList<CMountEntry> table = CMountPoints::parseMountInfo(text);
    ASSERT_EQ(table.size(), 3);
    EXPECT_EQ(table[0].mountPoint, QStringLiteral("/"));
    EXPECT_EQ(table[0].device, QStringLiteral("/dev/vda"));
    EXPECT_EQ(table[1].mountPoint, QStringLiteral("/media/ann/My Stick"));
    EXPECT_EQ(table[1].device, QStringLiteral("/dev/sdb1"));
    EXPECT_EQ(table[2].mountPoint, QStringLiteral("/mnt/back\\slash"));
    EXPECT_EQ(table[2].device, QStringLiteral("tmpfs"));
}

TEST(MountPointsTest, TheLiveTableHoldsTheRoot) {
    bool root = false;
    // The root is the one mount that can be counted on whatever the machine, so nothing else is
    // asked of the live table.
    for (const CMountEntry& entry : CMountPoints::mountTable())
        root = root || entry.mountPoint == QLatin1String("/");
    EXPECT_TRUE(root);
}

TEST(MountPointsTest, VolumeOfAPathUnderTheMountRoots) {
    // Paths no machine has: only the given table decides (the live checks
    // with real mounts are in the registry's tests).
    const struct {
        const char* path;
        QStringList mounted;
        // True as soon as the path is at or below a mount root, even if it is too short to name a
        // volume: "/media/vkann" gives true with an empty mount point and index -1.
        bool underRoot;
        // Under /media a volume can lie one or two levels down. If "/media/vkusb0" is in the table
        // it is the volume; if not, the first level is taken for a user's folder and the guess is
        // "/media/vkusb0/Backups".
        const char* mountPoint;
        // The place of the volume's name among the path's components, with "/" as 0: in
        // "/run/media/vkann/Disk/x" the parts are /, run, media, vkann, Disk, so Disk has 4.
        int index;
        // The volume's own mount point has to be in the table; a mounted "/mnt" or "/run/media"
        // above it does not count. For /Volumes the table is not asked, hence false although the
        // path is listed.
        bool isMounted;
    } cases[] = {
        {"/media/vkann/Extern/Backups", {"/media/vkann/Extern"}, true, "/media/vkann/Extern", 3, true},
        {"/media/vkann/Extern/Backups", {}, true, "/media/vkann/Extern", 3, false},
        {"/media/vkusb0/Backups", {"/media/vkusb0"}, true, "/media/vkusb0", 2, true},
        {"/media/vkusb0/Backups", {}, true, "/media/vkusb0/Backups", 3, false},
        {"/run/media/vkann/Disk/x", {"/run/media/vkann/Disk"}, true, "/run/media/vkann/Disk", 4, true},
        {"/run/media/vkann/Disk/x", {"/run/media"}, true, "/run/media/vkann/Disk", 4, false},
        {"/mnt/VKExtern/a/b", {"/mnt/VKExtern"}, true, "/mnt/VKExtern", 2, true},
        {"/mnt/VKExtern", {"/mnt"}, true, "/mnt/VKExtern", 2, false},
        {"/Volumes/VKExtern/Backups", {"/Volumes/VKExtern"}, true, "/Volumes/VKExtern", 2, false},  // by existence
        {"/media/vkann", {}, true, "", -1, false},
        {"/Volumes", {}, true, "", -1, false},
        {"/mnt", {}, true, "", -1, false},
        {"/home/ann/Backups", {"/home"}, false, "", -1, false},
        {"/Users", {}, false, "", -1, false},
        {"mnt/x/y", {}, false, "", -1, false},
        {"/runx/media/a/b", {}, false, "", -1, false},
    };
    for (const auto& c : cases) {
        CVolumePath volume;
        // No case expects 99, so an index of -1 below was really written by the call and not left
        // from before.
        volume.mountIndex = 99;
        const bool under = CMountPoints::volumeForPath(QString::fromUtf8(c.path), c.mounted, volume);
        EXPECT_EQ(under, c.underRoot) << c.path;
        // For a path outside the mount roots only the answer counts, and the remaining columns of
        // the table are not compared.
        if (!under)
            continue;
        EXPECT_EQ(volume.mountPoint, QString::fromUtf8(c.mountPoint)) << c.path;
        // The name is the last part of the mount point. Without a mount point both are empty, so
        // this holds for the short paths too.
        EXPECT_EQ(volume.name, volume.mountPoint.section(QLatin1Char('/'), -1)) << c.path;
        EXPECT_EQ(volume.mountIndex, c.index) << c.path;
        EXPECT_EQ(volume.mounted, c.isMounted) << c.path;
    }
}

TEST(MountPointsTest, VolumeNamedOnlyWhereAVolumeCanBe) {
    const QString disc = QStringLiteral("Backup Disc");
    EXPECT_TRUE(CMountPoints::isOnVolumeNamed(QStringLiteral("/Volumes/Backup Disc/a"), disc));
    EXPECT_TRUE(CMountPoints::isOnVolumeNamed(QStringLiteral("/media/ann/Backup Disc"), disc));
    EXPECT_TRUE(CMountPoints::isOnVolumeNamed(QStringLiteral("/media/Backup Disc/x"), disc));
    EXPECT_TRUE(CMountPoints::isOnVolumeNamed(QStringLiteral("/run/media/ann/Backup Disc/x"), disc));
    EXPECT_FALSE(CMountPoints::isOnVolumeNamed(QStringLiteral("/run/media/Backup Disc"), disc));  // the user's level
    EXPECT_FALSE(CMountPoints::isOnVolumeNamed(QStringLiteral("/home/ann/Backup Disc"), disc));
    // Volumes under /mnt lie directly below it, so this is a folder inside the volume x.
    EXPECT_FALSE(CMountPoints::isOnVolumeNamed(QStringLiteral("/mnt/x/Backup Disc"), disc));
}

TEST(MountPointsTest, MountedVolumesByTheBeginningOfTheirName) {
    // The name only has to begin with the wanted one, because an automounter adds a digit when the
    // folder name is already taken: "Backup Disc1" is found for "Backup Disc". Upper and lower
    // case are told apart.
    const QList<CMountEntry> table = {
        {QStringLiteral("/dev/vkda1"), QStringLiteral("/"), QString(), QString(), false},
        {QStringLiteral("/dev/vksr0"), QStringLiteral("/media/ann/Backup Disc"), QString(), QString(), false},
        {QStringLiteral("/dev/loop3"), QStringLiteral("/run/media/ann/Backup Disc1"), QString(), QString(), false},
        {QStringLiteral("tmpfs"), QStringLiteral("/mnt/Backup Disc"), QString(), QString(), false},
        {QStringLiteral("tmpfs"), QStringLiteral("/mnt/Other"), QString(), QString(), false},
        {QStringLiteral("tmpfs"), QStringLiteral("/mnt/Other/Backup Disc"), QString(), QString(),
         false},  // inside a volume
        {QStringLiteral("tmpfs"), QStringLiteral("/home/ann/Backup Disc"), QString(), QString(),
         false},  // not under a mount root
        {QStringLiteral("tmpfs"), QStringLiteral("/media/ann/backup disc"), QString(), QString(),
         false},  // another name
    };
    EXPECT_EQ(CMountPoints::mountedVolumesNamed(table, QStringLiteral("Backup Disc")),
              (QStringList{"/media/ann/Backup Disc", "/run/media/ann/Backup Disc1", "/mnt/Backup Disc"}));
    EXPECT_TRUE(CMountPoints::mountedVolumesNamed(table, QStringLiteral("Nothing")).isEmpty());
}

TEST(MountPointsTest, RemovableMediaFromTheBlockDevices) {
    // A /sys/block of three disks: vkda fixed, vkdb (partitioned) and vksr0 removable.
    QTemporaryDir sys;
    ASSERT_TRUE(sys.isValid());
    // Builds one disk the way sysfs shows it: a folder with a file "removable" holding 0 or 1, and
    // a subfolder for each partition.
    auto disk = [&](const QString& name, const char* removable, const QStringList& partitions) {
        QDir().mkpath(sys.filePath(name));
        QFile file(sys.filePath(name + QStringLiteral("/removable")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(removable);
        for (const QString& partition : partitions)
            QDir().mkpath(sys.filePath(name + QLatin1Char('/') + partition));
    };
    disk(QStringLiteral("vkda"), "0\n", {QStringLiteral("vkda1")});
    disk(QStringLiteral("vkdb"), "1\n", {QStringLiteral("vkdb1"), QStringLiteral("vkdb2")});
    disk(QStringLiteral("vksr0"), "1\n", {});
    // Only device and mount point matter here, so the other fields keep their defaults.
    auto entry = [](const QString& device, const QString& mountPoint) {
        CMountEntry e;
        e.device = device;
        e.mountPoint = mountPoint;
        return e;
    };
    const QList<CMountEntry> table = {
        entry(QStringLiteral("/dev/vkda1"), QStringLiteral("/")),
        entry(QStringLiteral("tmpfs"), QStringLiteral("/tmp")),
        entry(QStringLiteral("/dev/vkdb2"), QStringLiteral("/media/ann/Stick")),
        entry(QStringLiteral("/dev/vksr0"), QStringLiteral("/media/ann/Backup Disc")),
        entry(QStringLiteral("/dev/vkdc1"), QStringLiteral("/media/ann/Unknown")),
        entry(QStringLiteral("/dev/vkdb1"), QStringLiteral("/mnt/second")),
    };
    // The flag belongs to the whole disk, so vkdb2 counts as removable through its parent vkdb. A
    // device without a folder (vkdc1) and a source that is no device (tmpfs) are left out. The
    // result keeps the order of the table, which puts vkdb1 last.
    EXPECT_EQ(CMountPoints::removableMediaPaths(table, sys.path()),
              (QStringList{"/media/ann/Stick", "/media/ann/Backup Disc", "/mnt/second"}));
    // A missing block folder gives an empty list.
    EXPECT_TRUE(CMountPoints::removableMediaPaths(table, sys.filePath(QStringLiteral("none"))).isEmpty());
}
