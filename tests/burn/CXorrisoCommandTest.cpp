// The xorriso back end: drive lines, media, progress, outcomes, the
// capacities of image files, and the layout's arguments with the real
// xorriso.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "DiscTestSupport.h"
#include "EventLoopWait.h"
#include "QtPrinters.h"
#include "burn/CBurnJob.h"
#include "burn/CBurnTarget.h"
#include "burn/CDRFile.h"
#include "burn/CDiscDrives.h"
#include "burn/CDiscMedium.h"
#include "burn/CXorrisoCommand.h"
#include "burn/CXorrisoRun.h"

namespace {

// Checks how xorriso's output is understood and how a layout becomes a disc image. Most tests hand
// fixed message lines to the parsers and compare the drives, media, percentages, block counts and
// failure reasons that come back; capacity texts and image names are checked the same way. The
// last two tests build a folder tree over real files, make a burn command from it, start the run
// and wait on the event loop for its end. They read the image back after the run has succeeded,
// since a failed run has no result worth comparing.
TEST(DiscDrivesTest, ReadsTheDriveLines) {
    // Five lines give three drives: the scan notice and the SORRY line are passed over, and a
    // drive line counts with or without its "R:1: " prefix.
    const QList<CDiscDrive> drives = CDiscDrives::parse({
        QStringLiteral("I:1: Beginning to scan for devices ..."),
        QStringLiteral("R:1: 0  -dev '/dev/sr0' rwrw-- :  'HL-DT-ST' 'DVDRAM GH24NSD1' "),
        QStringLiteral("1  -dev '/dev/sr1' r-r--- :  'ASUS    ' 'BW-16D1HT       ' "),
        QStringLiteral("R:1: 2  -dev '/dev/sg4' rwrw-- :  '' '' "),
        QStringLiteral("I:1: xorriso : SORRY : No drives found"),
    });
    // Fatal, because the checks below index the list.
    ASSERT_EQ(drives.size(), 3);
    EXPECT_EQ(drives[0].device, QStringLiteral("/dev/sr0"));
    EXPECT_EQ(drives[0].vendor, QStringLiteral("HL-DT-ST"));
    EXPECT_EQ(drives[0].model, QStringLiteral("DVDRAM GH24NSD1"));
    EXPECT_EQ(drives[0].displayName, QStringLiteral("HL-DT-ST DVDRAM GH24NSD1"));
    // Writable follows from the w in the permission field: "rwrw--" has it, "r-r---" does not.
    EXPECT_TRUE(drives[0].writable);
    // Vendor and model come padded with blanks; the padding must not reach the name.
    EXPECT_EQ(drives[1].displayName, QStringLiteral("ASUS BW-16D1HT"));
    EXPECT_FALSE(drives[1].writable);
    // With vendor and model both empty, the device path serves as the name, so the drive can still
    // be told apart.
    EXPECT_EQ(drives[2].displayName, QStringLiteral("/dev/sg4"));
    EXPECT_TRUE(CDiscDrives::parse({QStringLiteral("I:1: xorriso : SORRY : No drives found")}).isEmpty());
}

TEST(DiscDrivesTest, AMachineWithoutDrivesHasAnEmptyList) {
    // These machines have no disc writer: xorriso says so and exits 32.
    EXPECT_TRUE(CDiscDrives::list().isEmpty());
    // A program that cannot be started gives an empty list too, the same answer as a machine
    // without drives.
    EXPECT_TRUE(CDiscDrives::list(QStringLiteral("/no/such/xorriso")).isEmpty());
}

// In this table a medium is usable when its kind is suitable and it is blank or rewritable. A
// written CD-R is therefore not usable even when it is appendable, and a blank DVD-RAM fails on
// its kind. Nominal sizes are in blocks of 2048 bytes: 333000 blocks are the 681984000 bytes that
// the capacity "cd" stands for further down. An image file has no nominal size, hence 0.
TEST(DiscMediumTest, KindsStatesAndRoom) {
    const struct {
        const char* type;
        const char* status;
        const char* kind;
        bool suitable;
        bool blank;
        bool rewritable;
        bool usable;
        quint64 nominal;
    } cases[] = {
        {"CD-R", "is blank", "CD-R", true, true, false, true, 333000},
        {"CD-R", "is written , is appendable", "CD-R", true, false, false, false, 333000},
        {"CD-RW", "is written , is closed", "CD-RW", true, false, true, true, 333000},
        {"DVD-R sequential recording", "is blank", "DVD-R", true, true, false, true, 2295104},
        {"DVD-RW restricted overwrite", "is written , is appendable", "DVD-RW", true, false, true, true, 2295104},
        {"DVD-RW sequential recording", "is blank", "DVD-RW", true, true, true, true, 2295104},
        {"DVD+R", "is blank", "DVD+R", true, true, false, true, 2295104},
        {"DVD+RW", "is written , is appendable", "DVD+RW", true, false, true, true, 2295104},
        {"DVD+R/DL", "is blank", "DVD+R DL", true, true, false, true, 4173824},
        {"DVD-R/DL sequential recording", "is blank", "DVD-R DL", true, true, false, true, 4173824},
        {"BD-R sequential recording", "is blank", "BD-R", true, true, false, true, 12219392},
        {"BD-RE", "is written , is appendable", "BD-RE", true, false, true, true, 12219392},
        {"stdio file, overwriteable", "is written , is closed", "image", true, false, true, true, 0},
        {"DVD-RAM", "is blank", "DVD-RAM", false, true, false, false, 2295104},
        {"CD-ROM", "is written , is closed", "CD-ROM", false, false, false, false, 333000},
        {"BD-ROM", "is written , is closed", "BD-ROM", false, false, false, false, 12219392},
        {"is not recognizable", "is not present", "", false, false, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const CDiscMedium medium = CDiscMedium::parse({
            QStringLiteral("Drive current: -outdev '/dev/sr0'"),
            QStringLiteral("Media current: ") + QString::fromUtf8(c.type),
            QStringLiteral("Media status : ") + QString::fromUtf8(c.status),
        });
        // The kind is a shortened type: the recording mode is dropped and "/DL" becomes " DL".
        EXPECT_EQ(medium.kind(), QString::fromUtf8(c.kind));
        // Starts empty, so the check below also shows that a suitable medium leaves the prompt
        // alone.
        QString prompt;
        EXPECT_EQ(CBurnJob::isMediumSuitable(medium, &prompt), c.suitable);
        EXPECT_EQ(prompt, c.suitable ? QString() : QStringLiteral("That is not a writable CD or DVD!"));
        EXPECT_EQ(medium.isBlank(), c.blank);
        EXPECT_EQ(medium.isRewritable(), c.rewritable);
        EXPECT_EQ(medium.isUsable(), c.usable);
        EXPECT_EQ(medium.nominalBlocks(), c.nominal);
        // No free-space figure: the nominal capacity.
        EXPECT_EQ(medium.usableBlocks(), c.nominal);
    }
    // A reported free space wins over the nominal size: 359844 blocks here, not the 333000 of a
    // CD-R.
    const CDiscMedium reported =
        CDiscMedium::parse({QStringLiteral("Media current: CD-R"), QStringLiteral("Media status : is blank"),
                            QStringLiteral("Media space  : 359844s")});
    EXPECT_TRUE(reported.m_bHasFreeFigure);
    EXPECT_EQ(reported.usableBlocks(), 359844u);
}

TEST(XorrisoCommandTest, ProgressProblemsAndReasons) {
    // Only the channel prefix goes; the text behind it keeps its inner blanks. A prefix with
    // nothing behind it gives an empty text, and a line without a prefix comes back unchanged.
    EXPECT_EQ(CXorrisoCommand::packetText(QStringLiteral("R:1: Image size   : 576s")),
              QStringLiteral("Image size   : 576s"));
    EXPECT_EQ(CXorrisoCommand::packetText(QStringLiteral("I:1: ")), QString());
    EXPECT_EQ(CXorrisoCommand::packetText(QStringLiteral("xorriso 1.5.4 : RockRidge")),
              QStringLiteral("xorriso 1.5.4 : RockRidge"));

    // The line holds three percentages. The one wanted is that of the writing, 23.9, not the fill
    // of the fifo (100) or of the buffer (50).
    EXPECT_EQ(CXorrisoCommand::progressPercent(
                  QStringLiteral("xorriso : UPDATE : Writing:      24576s   23.9%   fifo 100%  buf  50%   12.1xD")),
              23.9);
    EXPECT_EQ(
        CXorrisoCommand::progressPercent(QStringLiteral("xorriso : UPDATE : Blanking  ( 11.3% done in 5 seconds )")),
        11.3);
    // A progress line without a percentage gives no value, which is different from 0 percent.
    EXPECT_FALSE(
        CXorrisoCommand::progressPercent(QStringLiteral("xorriso : UPDATE :       1 files added in 1 seconds")));

    // Both lines carry a block count; the image's 576 must be picked, not the 736 of the medium.
    const QStringList measured{QStringLiteral("Image size   : 576s"), QStringLiteral("Media space  : 736s")};
    EXPECT_EQ(CXorrisoCommand::imageBlocks(measured), 576u);
    // The end is the start address plus the length: 32 + 544 = 576 blocks.
    EXPECT_EQ(CXorrisoCommand::writtenEndBlocks({QStringLiteral("Written to medium : 544 sectors at LBA 32")}), 576u);

    // Warnings, notes and the closing "aborting" line are left out of the reason. Several problems
    // are joined with "; " in their order, without the program and severity in front. A MISHAP
    // counts even though a later line reports success. With a note alone the exit status has to
    // serve, and a program that did not start (-1) is explained by its own text.
    const struct {
        QStringList texts;
        int exitCode;
        const char* reason;
    } cases[] = {
        {{QStringLiteral("xorriso : WARNING : -volid text problematic as automatic mount point name"),
          QStringLiteral("xorriso : FAILURE : Image size 1184s exceeds free space on media 736s"),
          QStringLiteral("xorriso : aborting : -abort_on 'FAILURE' encountered 'FAILURE'")},
         5,
         "Image size 1184s exceeds free space on media 736s"},
        {{QStringLiteral("libburn : SORRY : Neither stdio-path nor its directory exist"),
          QStringLiteral("xorriso : FAILURE : Cannot acquire drive 'stdio:/no/x.iso'")},
         5,
         "Neither stdio-path nor its directory exist; Cannot acquire drive 'stdio:/no/x.iso'"},
        {{QStringLiteral("xorriso : MISHAP : File \"/tmp/a\" can't be opened. Filling with 0s."),
          QStringLiteral("Writing to 'stdio:/x.iso' completed successfully.")},
         32,
         "File \"/tmp/a\" can't be opened. Filling with 0s."},
        {{QStringLiteral("xorriso : NOTE : Tolerated problem event of severity 'SORRY'")},
         32,
         "xorriso ended with exit status 32"},
        {{QStringLiteral("/usr/bin/xorrisx: No such file or directory")},
         -1,
         "/usr/bin/xorrisx: No such file or directory"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CXorrisoCommand::failureReason(c.texts, c.exitCode), QString::fromUtf8(c.reason));
    // A note is no problem, even when it speaks of an action that was not needed.
    EXPECT_TRUE(
        CXorrisoCommand::problems({QStringLiteral("xorriso : NOTE : -blank as_needed: no need for action detected")})
            .isEmpty());
}

TEST(BurnTargetTest, CapacitiesAndImageNames) {
    // K, M and G count in powers of 1024, so 1536K is 1536 * 1024 = 1572864 bytes. Case does not
    // matter, for names or for units. Zero, a sign, an unknown unit, a unit without a number and a
    // value beyond 64 bits give no capacity: 99999999999999G would be about 1.07e23 bytes, while
    // the largest 64-bit number is about 1.8e19.
    const struct {
        const char* text;
        std::optional<quint64> bytes;
    } cases[] = {
        {"cd", 681984000ull},   {"cd700", 737280000ull},
        {"DVD", 4700372992ull}, {"dvddl", 8547991552ull},
        {"bd", 25025314816ull}, {"1536K", 1572864ull},
        {"2M", 2097152ull},     {"1g", 1073741824ull},
        {"100", 100ull},        {"0", std::nullopt},
        {"12X", std::nullopt},  {"K", std::nullopt},
        {"-5", std::nullopt},   {"99999999999999G", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CBurnTarget::parseCapacity(QString::fromUtf8(c.text)), c.bytes) << c.text;

    // The flag says whether the disc number goes into the name. It is put before the extension, so
    // disc 2 of Backups.iso is Backups-2.iso; a name without the extension gets it added, as with
    // Week-3.iso.
    const CBurnTarget image = CBurnTarget::image(QStringLiteral("/x/Backups.iso"), 1024);
    EXPECT_EQ(image.imagePathFor(1, false), QStringLiteral("/x/Backups.iso"));
    EXPECT_EQ(image.imagePathFor(1, true), QStringLiteral("/x/Backups-1.iso"));
    EXPECT_EQ(image.deviceFor(2, true), QStringLiteral("stdio:/x/Backups-2.iso"));
    EXPECT_EQ(CBurnTarget::image(QStringLiteral("/x/Week"), 1).imagePathFor(3, true), QStringLiteral("/x/Week-3.iso"));
    EXPECT_EQ(image.title(), QStringLiteral("Backups.iso"));
}

// Awkward names go to xorriso as they are: one -map pair per file.
TEST(XorrisoCommandTest, NamesReachTheDiscUnchanged) {
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    // Each name holds something that a shell, a wildcard match or an option parser could read as
    // more than plain text, or letters outside ASCII.
    const QStringList names = {
        QStringLiteral("with blank.tgz"),
        QStringLiteral("quote\"and'apostrophe"),
        QStringLiteral("star*and?"),
        QStringLiteral("equals=sign"),
        QStringLiteral("back\\slash"),
        QStringLiteral("-leading dash"),
        QStringLiteral("caf\u00e9 \u65e5\u672c.bif"),
    };
    const CDRFolderPtr disc = CDRFolder::virtualFolderWithName("Backup Disc");
    disc->setExplicitFilesystemMask(CDRFolder::kBackupDiscMask);
    const CDRFolderPtr backup = CDRFolder::virtualFolderWithName("-Backup \"A\"");
    // No file below it would bring this folder onto the disc, so the command has to create it by
    // itself.
    const CDRFolderPtr empty = CDRFolder::virtualFolderWithName("Empty one");
    disc->addChild(backup);
    disc->addChild(empty);
    for (const QString& name : names) {
        const QString path = work.filePath(name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Each file contains its own name, so contents that ended up under the wrong name are
        // noticed.
        file.write(name.toUtf8());
        file.close();
        // The node refers to the file by its path, so the temporary folder must last until the run
        // has ended.
        backup->addChild(CDRFile::fileWithPath(QFile::encodeName(path).toStdString()));
    }
    const QString iso = work.filePath(QStringLiteral("names.iso"));
    CXorrisoRun run(CXorrisoCommand::burn(CXorrisoCommand::imageDevice(iso), *disc));
    run.start();
    // The end of the run arrives through the event loop, so the wait has to keep the loop turning;
    // it gives up after 60 seconds.
    ASSERT_TRUE(spinUntil([&] { return run.hasFinished(); }, 60000));
    ASSERT_TRUE(run.succeeded()) << run.failureReason().toStdString();
    // This comes from the empty folder, which the file mappings cannot express.
    EXPECT_TRUE(run.arguments().contains(QStringLiteral("-mkdir")));

    const CIsoReport report = readIso(iso);
    EXPECT_EQ(backupDiscProblems(report), QString());
    QStringList expected;
    for (const QString& name : names)
        expected << QStringLiteral("-Backup \"A\"/") + name;
    // The lists are compared in order, and the report's files come sorted.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(report.files, expected);
    const QMap<QString, QByteArray> contents = isoContents(iso);
    for (const QString& name : names)
        EXPECT_EQ(contents.value(QStringLiteral("-Backup \"A\"/") + name), name.toUtf8()) << name.toStdString();
    // The report's list holds files, where an empty folder cannot show, so the image is unpacked
    // to look for it.
    QTemporaryDir extracted;
    ASSERT_TRUE(extractIso(iso, extracted.path()));
    EXPECT_TRUE(QDir(extracted.filePath(QStringLiteral("Empty one"))).exists());
}

// Private sources (a backup's folder 0700, its files 0600) are readable by
// all on the disc and writable by none, as on any read-only medium; the
// modes are read back by bsdtar, not by the writer.
TEST(XorrisoCommandTest, TheDiscIsReadableByAllAndWritableByNone) {
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString onDisk = work.filePath(QStringLiteral("Private"));
    ASSERT_TRUE(QDir().mkpath(onDisk + QStringLiteral("/inner")));
    const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const QFileDevice::Permissions ownerFolder = owner | QFileDevice::ExeOwner;
    // The script's mode is 0705, with execute rights for its owner and for others. The expected
    // mode on the disc is still -r--r--r--, so neither the execute bits nor the gap for the group
    // may carry over.
    const struct {
        const char* path;
        QFileDevice::Permissions mode;
    } sources[] = {
        {"info.bif", owner},
        {"Private/full.tgz", owner},
        {"Private/inner/run.sh", ownerFolder | QFileDevice::ReadOther | QFileDevice::ExeOther},
    };
    for (const auto& source : sources) {
        QFile file(work.filePath(QString::fromUtf8(source.path)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(source.path);
        file.close();
        ASSERT_TRUE(file.setPermissions(source.mode));
    }
    // mkpath leaves the folders' modes to the umask, so the private mode 0700 is set explicitly,
    // after the files inside have been written.
    ASSERT_TRUE(QFile::setPermissions(onDisk + QStringLiteral("/inner"), ownerFolder));
    ASSERT_TRUE(QFile::setPermissions(onDisk, ownerFolder));

    const CDRFolderPtr disc = CDRFolder::virtualFolderWithName("Backup Disc");
    disc->setExplicitFilesystemMask(CDRFolder::kBackupDiscMask);
    const CDRFolderPtr backup = CDRFolder::virtualFolderWithName("Week");
    disc->addChild(backup);
    // Two ways onto the disc are covered: a single file added to a virtual folder, and below it a
    // real folder that brings its contents with it.
    backup->addChild(CDRFile::fileWithPath(QFile::encodeName(work.filePath(QStringLiteral("info.bif"))).toStdString()));
    backup->addChild(CDRFolder::folderWithPath(QFile::encodeName(onDisk).toStdString()));
    const QString iso = work.filePath(QStringLiteral("modes.iso"));
    CXorrisoRun run(CXorrisoCommand::burn(CXorrisoCommand::imageDevice(iso), *disc));
    run.start();
    ASSERT_TRUE(spinUntil([&] { return run.hasFinished(); }, 60000));
    ASSERT_TRUE(run.succeeded()) << run.failureReason().toStdString();

    const CIsoReport report = readIso(iso);
    EXPECT_EQ(backupDiscProblems(report), QString());
    // Week has no folder on disk to take a mode from, and must still read like the others; "." is
    // the root of the disc.
    const QMap<QString, QString> expected{
        {QStringLiteral("."), QStringLiteral("dr-xr-xr-x")},
        {QStringLiteral("Week"), QStringLiteral("dr-xr-xr-x")},
        {QStringLiteral("Week/info.bif"), QStringLiteral("-r--r--r--")},
        {QStringLiteral("Week/Private"), QStringLiteral("dr-xr-xr-x")},
        {QStringLiteral("Week/Private/full.tgz"), QStringLiteral("-r--r--r--")},
        {QStringLiteral("Week/Private/inner"), QStringLiteral("dr-xr-xr-x")},
        {QStringLiteral("Week/Private/inner/run.sh"), QStringLiteral("-r--r--r--")},
    };
    // The whole map is compared, so an entry that is missing or not expected fails the test as
    // well as a wrong mode.
    EXPECT_EQ(report.modes, expected);
}

}  // namespace
