/*
 * Checks the device menu: build turns mounted volumes and disc writers into a list of items, and
 * select finds the stored device in that list or appends an entry for one that is absent. The
 * tests flatten items into short strings so that a whole menu can be compared at once. An item's
 * tag carries the device kind, which select respects when it looks up a title.
 */
#include <gtest/gtest.h>

#include "QtPrinters.h"

#include "ui/CDeviceMenu.h"

namespace {

// By default a volume is writable and fixed, so a call spells out just what differs.
CLocalVolume volume(const char* path, const char* name, bool writable = true, bool removable = false) {
    CLocalVolume v;
    v.path = QString::fromUtf8(path);
    v.displayName = QString::fromUtf8(name);
    v.writable = writable;
    v.removable = removable;
    return v;
}

// Writes an item as "tag title image", with " (disabled)" after the title where it applies. The
// last three texts go into a single arg call, so a percent sign in a title is not taken for a
// placeholder.
QStringList describe(const QList<CDeviceMenuItem>& items) {
    QStringList out;
    for (const CDeviceMenuItem& item : items) {
        if (item.kind == CDeviceMenuItem::Separator)
            out.append(QStringLiteral("---"));
        else
            out.append(QStringLiteral("%1 %2%3 %4")
                           .arg(item.tag)
                           .arg(item.title, item.enabled ? QString() : QStringLiteral(" (disabled)"), item.imageName));
    }
    return out;
}

}  // namespace

// The volume at "/" gets tag 0, other volumes tag 1 and writers tag 2. A volume that cannot be
// written stays in the menu but is disabled.
TEST(DeviceMenuTest, VolumesThenDiscWriters) {
    const QList<CLocalVolume> volumes = {volume("/", "Debian"), volume("/media/ann/Stick", "Stick", true, true),
                                         volume("/media/ann/CD", "CD", false)};
    EXPECT_EQ(describe(CDeviceMenu::build(volumes, {QStringLiteral("HL-DT-ST DVDRAM GH24NSD1")})),
              QStringList({"0 Debian HDLocation", "1 Stick RemovableVolume", "1 CD (disabled) HDLocation", "---",
                           "2 HL-DT-ST DVDRAM GH24NSD1 CDAudioVolumeIcon"}));
    // No writer, no separator.
    EXPECT_EQ(describe(CDeviceMenu::build(volumes.mid(0, 1), {})), QStringList({"0 Debian HDLocation"}));
    EXPECT_EQ(CDeviceMenu::build(volumes, {}).at(1).themeIcon, QStringLiteral("drive-removable-media"));
    EXPECT_EQ(CDeviceMenu::build(volumes, {}).at(0).themeIcon, QStringLiteral("drive-harddisk"));
}

// An empty name takes the first item of the wanted kind. With add set, a named device that is not
// found is appended; an empty name never is, so the empty disk image row gives -1.
TEST(DeviceMenuTest, SelectingTheStoredDevice) {
    const QList<CLocalVolume> volumes = {volume("/", "Debian"), volume("/media/ann/A", "A"),
                                         volume("/media/ann/B", "B")};
    // The built menu is Debian 0, A 1, B 2, separator 3, Writer 4. An appended entry brings its
    // own separator at 5 and so lands at 6.
    const QStringList writers = {QStringLiteral("Writer")};
    const struct {
        const char* name;
        CBDeviceType type;
        bool add;
        int index;
        const char* added;  // the item appended, if any
    } cases[] = {
        {"", devStartupVolume, true, 0, nullptr},  // a new backup: the start-up volume
        {"Other", devStartupVolume, false, -1, nullptr},
        {"B", devLocalVolume, true, 2, nullptr},
        {"", devLocalVolume, true, 1, nullptr},  // any volume's title
        {"Writer", devDiscWriter, true, 4, nullptr},
        {"Gone", devLocalVolume, true, 6, "1 Gone UnknownDevice"},
        {"Gone", devLocalVolume, false, -1, nullptr},
        {"Old Disk", devStartupVolume, true, 6, "0 Old Disk HDLocation"},
        {"Old Writer", devDiscWriter, true, 6, "2 Old Writer CDAudioVolumeIcon"},
        {"image", devDiskImage, true, 6, "3 image diskimagedoc"},
        {"A", devDiskImage, true, 6, "3 A diskimagedoc"},  // the title of another kind does not count
        {"", devDiskImage, true, -1, nullptr},
    };
    for (const auto& c : cases) {
        // Built anew for each row, because select may append to the list it is given.
        QList<CDeviceMenuItem> items = CDeviceMenu::build(volumes, writers);
        const qsizetype before = items.size();
        EXPECT_EQ(CDeviceMenu::select(items, QString::fromUtf8(c.name), c.type, c.add), c.index) << c.name;
        if (c.added) {
            // Must stop the test on failure, since the next lines index the two appended items.
            ASSERT_EQ(items.size(), before + 2) << c.name;
            EXPECT_EQ(items.at(before).kind, CDeviceMenuItem::Separator);
            EXPECT_EQ(describe(items.mid(before + 1)), QStringList({QString::fromUtf8(c.added)}));
        } else {
            EXPECT_EQ(items.size(), before) << c.name;
        }
    }
}
