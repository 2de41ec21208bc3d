// kastell burn: disc backups built and burned to disc image files by the
// real xorriso, read back by other readers, and restored from the discs
// mounted where a Linux desktop mounts them.
#include <QFileInfo>
#include <QRandomGenerator>
#include <unistd.h>

#include "DiscTestSupport.h"
#include "KastellTestBase.h"

namespace {

// Runs the kastell program on backups in the test's own home and checks exit status, stdout,
// stderr and the files left behind. Backups come from newDiscBackup, which creates a data folder,
// registers it and switches it to the disc device; showLine reads single settings back through the
// program. The long test follows the data full circle: source files, archives, image files,
// unpacked discs, restored files, compared byte for byte at the end. The other two tests cover a
// burn that fails late and command lines refused early, and check that neither leaves a trace in
// the backup's records.
class KastellBurnTest : public KastellTestBase {
protected:
    // A disc backup of ~/Data/NAME holding one file of incompressible bytes.
    QString newDiscBackup(const QString& name, qint64 bytes) {
        QByteArray data(bytes, Qt::Uninitialized);
        // Random bytes hardly shrink under gzip, so an archive stays about as large as its source
        // and the split over discs is predictable. The range is filled in 4-byte words: 400,000
        // bytes make 100,000 words. Keep sizes a multiple of 4, as a remainder would stay
        // uninitialized.
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
        writeFile(QStringLiteral("Data/%1/blob.bin").arg(name), data);
        writeFile(QStringLiteral("Data/%1/note with blanks.txt").arg(name), name.toUtf8());
        // The checks here are EXPECT, not ASSERT: a fatal gtest assertion needs a function
        // returning void, and this one returns the name.
        const Run made =
            kastell({QStringLiteral("new"), QStringLiteral("--name"), name, homePath(QStringLiteral("Data/") + name)});
        EXPECT_EQ(made.rc, 0) << made.err.toStdString();
        const Run set = kastell({QStringLiteral("set"), name, QStringLiteral("--device"), QStringLiteral("disc"),
                                 QStringLiteral("--device-name"), QStringLiteral("Writer")});
        EXPECT_EQ(set.rc, 0) << set.err.toStdString();
        return name;
    }

    // Gives the text after "key: " in the first matching line of kastell show. For "location" the
    // value starts at 8 + 2 = 10. With no such line the result is a null string, which compares
    // equal to an empty value.
    QString showLine(const QString& name, const QString& key) {
        for (const QString& line : kastell({QStringLiteral("show"), name}).lines()) {
            if (line.startsWith(key + QStringLiteral(": ")))
                return line.mid(key.size() + 2);
        }
        return QString();
    }
};

TEST_F(KastellBurnTest, ThreeBackupsOnTwoImageDiscsAndBack) {
    for (const char* name : {"Hotel", "India", "Juliet"})
        newDiscBackup(QString::fromUtf8(name), 400 * 1000);
    // The folder of an image has to exist before the burn; kastell refuses one that does not, as
    // the table of wrong command lines shows.
    QDir().mkpath(homePath(QStringLiteral("Discs")));
    const QString image = homePath(QStringLiteral("Discs/Week.iso"));
    // 1536K is 1,572,864 bytes. The three blobs add up to only 1,200,000, yet two discs are
    // expected, so the split depends on more than the bytes of the source files. Changing the blob
    // size or the capacity can move a backup to another disc.
    const Run burned =
        kastell({QStringLiteral("burn"), QStringLiteral("Hotel"), QStringLiteral("India"), QStringLiteral("Juliet"),
                 QStringLiteral("--image"), image, QStringLiteral("--capacity"), QStringLiteral("1536K")});
    ASSERT_EQ(burned.rc, 0) << burned.err.toStdString();
    // With more than one disc the number goes before the suffix: Week.iso becomes Week-1.iso and
    // Week-2.iso, and no plain Week.iso is reported.
    const QStringList discs = {homePath(QStringLiteral("Discs/Week-1.iso")),
                               homePath(QStringLiteral("Discs/Week-2.iso"))};
    // Stdout carries just the image paths, one per line in disc order, so scripts can read it;
    // progress goes to stderr.
    EXPECT_EQ(burned.lines(), discs);
    for (const QString& disc : discs)
        EXPECT_TRUE(
            burned.err.contains(QStringLiteral("Disc image written to ~/") + QDir(homePath()).relativeFilePath(disc)))
            << burned.err.toStdString();
    EXPECT_TRUE(burned.err.contains(QStringLiteral("Burning disc 2 to \"") + discs[1] + QStringLiteral("\"...")));

    // Read back by xorriso and by readers of their own.
    QStringList onDiscs;
    for (const QString& disc : discs) {
        SCOPED_TRACE(disc.toStdString());
        EXPECT_LE(QFileInfo(disc).size(), 1536 * 1024);
        const CIsoReport report = readIso(disc);
        EXPECT_EQ(backupDiscProblems(report), QString());
        // The files of both discs go into one list, so a backup written twice or split with a
        // duplicate shows up as a count other than 3 below.
        onDiscs += report.files;
    }
    // One folder per backup: its info file, its archive and the checksum
    // file of the archive, each on one disc.
    for (const char* name : {"Hotel", "India", "Juliet"}) {
        const QString folder = QString::fromUtf8(name) + QLatin1Char('/');
        // The slash at the end of the folder keeps a name from matching a longer one that starts
        // the same way.
        const QStringList files = onDiscs.filter(QRegularExpression(QStringLiteral("^") + folder));
        ASSERT_EQ(files.size(), 3) << name;
        EXPECT_TRUE(files.contains(folder + QString::fromUtf8(name) + QStringLiteral(".bif"))) << name;
        EXPECT_TRUE(files.contains(folder + QStringLiteral("SHA256SUMS"))) << name;
        EXPECT_EQ(files.filter(QRegularExpression(QStringLiteral("/full\\d{14}n\\.tgz$"))).size(), 1) << name;
    }
    // The archives taken from the discs are whole.
    int archives = 0;
    for (const QString& disc : discs) {
        QTemporaryDir extracted;
        ASSERT_TRUE(extractIso(disc, extracted.path()));
        for (const char* name : {"Hotel", "India", "Juliet"}) {
            const QString folder = QString::fromUtf8(name);
            // A backup that is not on this disc has no folder here, and entryList then gives an
            // empty list. The count after the loops proves that this skipped none of the three
            // archives.
            for (const QString& file : QDir(extracted.filePath(folder)).entryList({QStringLiteral("*.tgz")})) {
                ++archives;
                // Members start with the name of the source folder, as in Hotel/blob.bin. That is
                // why the restored files later lie one folder deeper than the --to target.
                EXPECT_TRUE(tarMembers(extracted.filePath(folder + QLatin1Char('/') + file))
                                .contains(folder + QStringLiteral("/blob.bin")));
            }
        }
    }
    EXPECT_EQ(archives, 3);

    // The temporary build folders are gone; the backups point at the disc
    // with no archive selected.
    EXPECT_TRUE(
        discBuildFoldersOf({QStringLiteral("Hotel"), QStringLiteral("India"), QStringLiteral("Juliet")}).isEmpty());
    for (const char* name : {"Hotel", "India", "Juliet"}) {
        // The recorded location is under /Volumes, while the script below mounts the discs under
        // /mnt: the restore has to find the one by the other.
        EXPECT_EQ(showLine(QString::fromUtf8(name), QStringLiteral("location")),
                  QStringLiteral("/Volumes/Backup Disc"));
        EXPECT_EQ(showLine(QString::fromUtf8(name), QStringLiteral("selected archive")), QString()) << name;
    }

    // Restore from the discs, mounted one after the other where Linux mounts
    // a disc labelled "Backup Disc", in a mount namespace of this test.
    const QString kastellPath = QStringLiteral(KASTELL);
    // The tmpfs on /mnt gives a writable place that hides the machine's own mounts. Each image is
    // unpacked into a small tmpfs instead of being mounted, since an unprivileged user namespace
    // cannot mount an ISO image. The discs take turns at one mount point, hence the umount at the
    // end of each round. With set -e the first failing restore ends the script with its status.
    // Which names are on which disc is fixed here and must follow the split made by the burn.
    const QString script = QStringLiteral(
        "set -e\n"
        "mount -t tmpfs vk-mnt /mnt\n"
        "mkdir '/mnt/Backup Disc'\n"
        "for disc in 1 2; do\n"
        "  mount -t tmpfs -o size=4m \"vk-disc$disc\" '/mnt/Backup Disc'\n"
        "  bsdtar -xf \"$DISCS/Week-$disc.iso\" -C '/mnt/Backup Disc'\n"
        "  if [ $disc = 1 ]; then names='Hotel India'; else names='Juliet'; fi\n"
        "  for name in $names; do\n"
        "    mkdir -p \"$OUT/$name\"\n"
        "    \"$KASTELL\" restore \"$name\" --to \"$OUT/$name\"\n"
        "  done\n"
        "  umount '/mnt/Backup Disc'\n"
        "done\n");
    QProcess namespaced;
    // Paths reach the script as variables, quoted there, so blanks in them do no harm. HOME points
    // kastell at the backups of this test.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), homePath());
    env.insert(QStringLiteral("DISCS"), homePath(QStringLiteral("Discs")));
    env.insert(QStringLiteral("OUT"), homePath(QStringLiteral("Restored")));
    env.insert(QStringLiteral("KASTELL"), kastellPath);
    namespaced.setProcessEnvironment(env);
    // As root a mount namespace is enough; otherwise a user namespace too.
    QStringList unshare = {QStringLiteral("-m")};
    // With -r the user appears as root inside the new user namespace, without which the mounts
    // would be refused.
    if (::geteuid() != 0)
        unshare = {QStringLiteral("-r"), QStringLiteral("-m")};
    namespaced.start(QStringLiteral("unshare"),
                     unshare + QStringList{QStringLiteral("sh"), QStringLiteral("-c"), script});
    // Five minutes at most. The wait also fails if unshare could not be started.
    ASSERT_TRUE(namespaced.waitForFinished(300000));
    const QString said = QString::fromUtf8(namespaced.readAllStandardError() + namespaced.readAllStandardOutput());
    // Just a refusal by unshare itself skips the rest; a failure of the script falls through to
    // the assertion below.
    if (namespaced.exitCode() != 0 && said.contains(QLatin1String("unshare failed")))
        GTEST_SKIP() << "no mount namespace here: " << said.toStdString();
    ASSERT_EQ(namespaced.exitCode(), 0) << said.toStdString();
    for (const char* name : {"Hotel", "India", "Juliet"}) {
        const QString original = homePath(QStringLiteral("Data/") + QString::fromUtf8(name));
        // For Hotel this is Restored/Hotel/Hotel: the first from --to, the second from the folder
        // name inside the archive.
        const QString restored = homePath(QStringLiteral("Restored/%1/%1").arg(QString::fromUtf8(name)));
        for (const char* file : {"blob.bin", "note with blanks.txt"})
            EXPECT_EQ(readFile(restored + QLatin1Char('/') + QString::fromUtf8(file)),
                      readFile(original + QLatin1Char('/') + QString::fromUtf8(file)))
                << name << "/" << file;
    }
}

TEST_F(KastellBurnTest, AFailedBurnLeavesNothingPointingAtTheDisc) {
    newDiscBackup(QStringLiteral("Kilo"), 50 * 1000);
    // A target that takes no byte.
    const Run burned = kastell({QStringLiteral("burn"), QStringLiteral("Kilo"), QStringLiteral("--image"),
                                QStringLiteral("/dev/full"), QStringLiteral("--capacity"), QStringLiteral("cd")});
    EXPECT_EQ(burned.rc, 2);
    // The archive was begun, so the failure comes late, when there is already something to clean
    // up.
    EXPECT_TRUE(burned.err.contains(QLatin1String("Building of backup archive")));
    EXPECT_TRUE(burned.err.contains(QRegularExpression(QStringLiteral("Burning failed: .*No space left on device"))))
        << burned.err.toStdString();
    EXPECT_TRUE(burned.err.endsWith(QStringLiteral("kastell: the burn failed.\n"))) << burned.err.toStdString();
    EXPECT_TRUE(burned.out.isEmpty());
    EXPECT_TRUE(discBuildFoldersOf({QStringLiteral("Kilo")}).isEmpty());
    // A burn that succeeds sets this location, as the first test checks; after a failed one the
    // backup must not claim a disc.
    EXPECT_NE(showLine(QStringLiteral("Kilo"), QStringLiteral("location")), QStringLiteral("/Volumes/Backup Disc"));
    EXPECT_TRUE(kastell({QStringLiteral("archives"), QStringLiteral("Kilo")}).out.isEmpty());
}

TEST_F(KastellBurnTest, WrongCommandLinesChangeNothing) {
    newDiscBackup(QStringLiteral("Kilo"), 1000);
    const QString tree = makeTree();
    // Never switched to the disc device, this backup serves the case that burn must turn down.
    ASSERT_EQ(kastell({QStringLiteral("new"), QStringLiteral("--name"), QStringLiteral("Plain"), tree}).rc, 0);
    const QString image = homePath(QStringLiteral("x.iso"));
    // Each case holds the arguments after "burn" and a part of the expected message.
    const struct {
        QStringList args;
        const char* says;
    } cases[] = {
        {{QStringLiteral("Kilo"), QStringLiteral("--image"), image}, "--image FILE and --capacity SIZE go together"},
        {{QStringLiteral("Kilo"), QStringLiteral("--capacity"), QStringLiteral("cd")},
         "--image FILE and --capacity SIZE go together"},
        {{QStringLiteral("Kilo"), QStringLiteral("--image"), image, QStringLiteral("--capacity"),
          QStringLiteral("12X")},
         "--capacity takes cd, cd700, dvd, dvddl, bd or a byte count"},
        {{QStringLiteral("Kilo"), QStringLiteral("--image"), image, QStringLiteral("--capacity"), QStringLiteral("cd"),
          QStringLiteral("--drive"), QStringLiteral("/dev/sr0")},
         "--image and --drive exclude each other"},
        {{QStringLiteral("Kilo"), QStringLiteral("--image"), homePath(QStringLiteral("no/such/x.iso")),
          QStringLiteral("--capacity"), QStringLiteral("cd")},
         "does not exist"},
        {{QStringLiteral("Plain"), QStringLiteral("--image"), image, QStringLiteral("--capacity"),
          QStringLiteral("cd")},
         "\"Plain\" is not a disc backup"},
        {{QStringLiteral("Nobody"), QStringLiteral("--image"), image, QStringLiteral("--capacity"),
          QStringLiteral("cd")},
         "there is no backup named \"Nobody\""},
        // This machine has no disc writer.
        {{QStringLiteral("Kilo")}, "no disc writer was found"},
        {{}, "wrong number of arguments"},
    };
    // Taken once both backups exist, so that any later difference comes from the refused commands.
    const auto before = snapshot();
    for (const auto& c : cases) {
        const Run run = kastell(QStringList{QStringLiteral("burn")} + c.args);
        EXPECT_EQ(run.rc, 2) << c.says;
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.says))) << c.says << "\n" << run.err.toStdString();
        // Exactly one message per mistake: the first error ends the run and no others follow it.
        EXPECT_EQ(run.err.count(QStringLiteral("kastell: ")), 1) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
    // Compared once after all cases; a difference names the files, not the case that touched them.
    EXPECT_TRUE(changed(before, snapshot()).isEmpty())
        << changed(before, snapshot()).join(QLatin1Char('\n')).toStdString();
    // build leaves disc backups to burn.
    const Run build = kastell({QStringLiteral("build"), QStringLiteral("Kilo")});
    EXPECT_EQ(build.rc, 2);
    EXPECT_TRUE(build.err.contains(QStringLiteral("\"kastell burn Kilo\" builds and burns it")))
        << build.err.toStdString();
}

}  // namespace
