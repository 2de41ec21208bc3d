/*
 * Checks the line that tells whether a backup fits at its destination. The first test measures a
 * real folder tree and follows the byte total as files are filtered or switched off, the second
 * checks which state a device type and destination path lead to, and the third fills a
 * CLocationSpace by hand to check its wording. Sizes count as known only once the backup's folders
 * have been read, which the scanned flag reports.
 */
#include <QDir>
#include <QFile>
#include <QLocale>

#include "UiTestFixture.h"
#include "core/CBackupItem.h"
#include "ui/CLocationSpace.h"

namespace {

using LocationSpaceTest = UiTest;

// The three files hold 100 + 50 + 30 = 180 bytes. The symbolic link to a.txt adds nothing, so its
// target is not counted twice.
TEST_F(LocationSpaceTest, IncludedBytesCountTheIncludedFilesOnly) {
    writeFile(QStringLiteral("Docs/a.txt"), QByteArray(100, 'a'));
    writeFile(QStringLiteral("Docs/b.tmp"), QByteArray(50, 'b'));
    writeFile(QStringLiteral("Docs/sub/c.txt"), QByteArray(30, 'c'));
    ASSERT_TRUE(QFile::link(homePath(QStringLiteral("Docs/a.txt")), homePath(QStringLiteral("Docs/link"))));
    CObjPointer<CBackup> backup = registry.addNewBackup(QStringLiteral("b"));
    backup->addItemFromDisk(homePath(QStringLiteral("Docs")));
    EXPECT_FALSE(CLocationSpace::measure(*backup, {}).scanned);  // a bare top-level folder
    // Reads the folder's contents into the tree; before this the backup holds just the top-level
    // item and has no sizes to add up.
    backup->refreshFromDisk(backup.get(), true, false, false);
    EXPECT_TRUE(CLocationSpace::measure(*backup, {}).scanned);
    EXPECT_EQ(CLocationSpace::includedBytesOf(*backup), 180u);

    // Setting the pattern is not enough: the filter bit must be on and applyFilters must run
    // before items change. Dropping b.tmp leaves 180 - 50 = 130.
    backup->m_sExcludePattern = QStringLiteral("*.tmp");
    backup->m_nFilters |= CBackup::filterPattern;
    backup->applyFilters(backup.get(), true, true);
    EXPECT_EQ(CLocationSpace::includedBytesOf(*backup), 130u);
    // Switching off the folder also takes out the file below it: 130 - 30 = 100.
    backup->walkItems([](CBackupItem& item) {
        if (item.getName() == QLatin1String("sub"))
            item.setIncludeByUser(false);
        // Returning true keeps the walk going to the next item.
        return true;
    });
    EXPECT_EQ(CLocationSpace::includedBytesOf(*backup), 100u);
}

// An empty or relative destination counts as no location, and a disc writer is reported as a disc
// even with a valid folder. A folder that does not exist yet still belongs to the volume that its
// path lies on. For an unmounted path below /media, the volume name comes from the path itself,
// here "Gone Stick".
TEST_F(LocationSpaceTest, StatesOfTheLocation) {
    CObjPointer<CBackup> backup = registry.addNewBackup(QStringLiteral("b"));
    CLocalVolume home;
    home.path = homePath();
    home.displayName = QStringLiteral("Home Disk");
    const struct {
        CBDeviceType type;
        QString dest;
        CLocationSpace::State state;
        const char* volume;
    } cases[] = {
        {devStartupVolume, QString(), CLocationSpace::stNoLocation, ""},
        {devStartupVolume, QStringLiteral("relative/folder"), CLocationSpace::stNoLocation, ""},
        {devDiscWriter, homePath(), CLocationSpace::stDisc, ""},
        {devStartupVolume, homePath(QStringLiteral("not/yet/made")), CLocationSpace::stFits, "Home Disk"},
        {devLocalVolume, QStringLiteral("/media/vk-nobody/Gone Stick/Backups"), CLocationSpace::stNotMounted,
         "Gone Stick"},
    };
    for (const auto& c : cases) {
        // Names the destination in failure messages, as all rows share the same expectations.
        SCOPED_TRACE(c.dest.toStdString());
        backup->m_nDeviceType = c.type;
        backup->m_sDestPath = c.dest;
        const CLocationSpace space = CLocationSpace::measure(*backup, {home});
        EXPECT_EQ(space.state, c.state);
        EXPECT_EQ(space.volumeName, QString::fromUtf8(c.volume));
        // The free space depends on the machine running the test, so it is only required to be
        // above zero.
        if (c.state == CLocationSpace::stFits) {
            EXPECT_GT(space.freeBytes, 0u);
        }
    }
}

// Nothing is measured here, so each state can be checked without a disk in that condition. Only
// the two states about not fitting and the unmounted one are warnings.
TEST_F(LocationSpaceTest, TextsOfTheLine) {
    // The expected sizes are formatted with the default locale, so the comparison does not depend
    // on the decimal sign or unit names of the machine.
    const QLocale locale;
    const QString mib = locale.formattedDataSize(3 * 1024 * 1024, 1);
    const QString kib = locale.formattedDataSize(2048, 1);
    const struct {
        CLocationSpace::State state;
        bool scanned;
        bool warning;
        QString text;
    } cases[] = {
        {CLocationSpace::stFits, true, false,
         QStringLiteral("%1 free on \"Stick\". The backup holds %2 (last scan).").arg(mib, kib)},
        {CLocationSpace::stFits, false, false,
         QStringLiteral("%1 free on \"Stick\". Its size is known after the first build.").arg(mib)},
        {CLocationSpace::stWillNotFit, true, true,
         QStringLiteral("%1 free on \"Stick\". The next full build will not fit: it needs about %2.").arg(mib, kib)},
        {CLocationSpace::stMayNotFit, true, true,
         QStringLiteral(
             "%1 free on \"Stick\". The next full build may not fit: the backup holds %2 before compression.")
             .arg(mib, kib)},
        {CLocationSpace::stNotMounted, true, true, QStringLiteral("The volume \"Stick\" is not mounted.")},
        {CLocationSpace::stNoLocation, true, false,
         QStringLiteral("No folder chosen yet. The backup holds %1 (last scan).").arg(kib)},
        {CLocationSpace::stDisc, true, false,
         QStringLiteral("Archives are built in a temporary folder, then burned. The backup holds %1 (last scan).")
             .arg(kib)},
        {CLocationSpace::stUnknown, true, false, QStringLiteral("The backup holds %1 (last scan).").arg(kib)},
    };
    for (const auto& c : cases) {
        CLocationSpace space;
        space.state = c.state;
        // With scanned false the text must leave out the byte count, although includedBytes is
        // filled in below.
        space.scanned = c.scanned;
        space.volumeName = QStringLiteral("Stick");
        space.freeBytes = 3 * 1024 * 1024;
        space.includedBytes = 2048;
        EXPECT_EQ(space.text(), c.text) << int(c.state);
        EXPECT_EQ(space.isWarning(), c.warning) << int(c.state);
    }
}

}  // namespace
