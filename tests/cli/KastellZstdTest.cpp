// kastell with zstd: a backup switched from gzip to zstd, shown, verified,
// restored whole, as of each archive, by member and salvaged; a zstd disc
// backup burned to an image file whose archive other readers open.
#include <QFileInfo>
#include <QTemporaryDir>

#include "DiscTestSupport.h"
#include "KastellTestBase.h"

namespace {

// Drives the built program through two separate stories and checks its results with files on disk
// and with outside tools. In the first, one incremental chain gets a gzip archive and then a zstd
// archive, and each restore is compared with the tree as it stood at that build; the zstd archive
// is damaged last, because the earlier steps need it whole. In the second, a disc image is
// unpacked and its archive is read by tar and bsdtar, so the result does not rest on kastell
// reading its own output.
class KastellZstdTest : public KastellTestBase {
protected:
    // Answers the text after "key: " in the first matching line of show: for "compression: gzip"
    // it skips 11 + 2 characters and leaves "gzip". Without such a line the answer is empty, which
    // fails the callers' comparisons.
    QString showLine(const QString& name, const QString& key) {
        for (const QString& line : kastell({QStringLiteral("show"), name}).lines()) {
            if (line.startsWith(key + QStringLiteral(": ")))
                return line.mid(key.size() + 2);
        }
        return QString();
    }
    // Answers -1 when the program can't be started or runs longer than two minutes, and then
    // leaves *out as it was. Callers expect 0, so a missing tool fails the test instead of
    // skipping it.
    static int runTool(const QString& program, const QStringList& args, QByteArray* out = nullptr) {
        QProcess p;
        p.start(program, args);
        if (!p.waitForFinished(120000))
            return -1;
        if (out)
            *out = p.readAllStandardOutput();
        return p.exitCode();
    }
};

}  // namespace

TEST_F(KastellZstdTest, SwitchedFromGzipToZstdEveryRestoreReadsBothKinds) {
    const QString name = newBackup({QStringLiteral("--method"), QStringLiteral("incremental")});
    EXPECT_EQ(showLine(name, QStringLiteral("compression")), QStringLiteral("gzip"));
    ASSERT_EQ(kastell({QStringLiteral("build"), name}).rc, 0);
    // The wait comes before the edits too, so the changed files are dated in a later second than
    // the first build's start.
    nextSecond();
    writeFile(QStringLiteral("Data/Tree/a.txt"), QByteArray("alpha, second\n").repeated(500));
    // The leading dash could pass for an option wherever the bare name reaches a command line.
    writeFile(QStringLiteral("Data/Tree/-new"), "new\n");
    const Run set = kastell({QStringLiteral("set"), name, QStringLiteral("--compression"), QStringLiteral("zstd")});
    ASSERT_EQ(set.rc, 0) << set.err.toStdString();
    EXPECT_EQ(showLine(name, QStringLiteral("compression")), QStringLiteral("zstd"));
    const Run built = kastell({QStringLiteral("build"), name});
    ASSERT_EQ(built.rc, 0) << built.err.toStdString();

    const QStringList archives = QDir(archiveFolder(name)).entryList(QDir::Files, QDir::Name);
    // Both patterns are anchored at both ends, so other files in the folder that merely contain an
    // archive's name don't count. The first archive of the chain is named incr as well.
    const QStringList gz = archives.filter(QRegularExpression(QStringLiteral("^incr\\d{14}n\\.tgz$")));
    const QStringList zst = archives.filter(QRegularExpression(QStringLiteral("^incr\\d{14}n\\.tar\\.zst$")));
    ASSERT_EQ(gz.size(), 1) << archives.join(QLatin1Char(' ')).toStdString();
    ASSERT_EQ(zst.size(), 1) << archives.join(QLatin1Char(' ')).toStdString();
    const Run listed = kastell({QStringLiteral("archives"), name});
    EXPECT_TRUE(listed.out.contains(zst.first()) && listed.out.contains(gz.first())) << listed.out.toStdString();
    const Run verified = kastell({QStringLiteral("verify"), name});
    EXPECT_EQ(verified.rc, 0) << verified.out.toStdString() << verified.err.toStdString();
    // The tab ties the count to a field that begins with ok: one for each of the two archives.
    EXPECT_EQ(verified.out.count(QStringLiteral("\tok")), 2) << verified.out.toStdString();

    // As of each archive: the tree as it was then.
    struct Case {
        QString archive;
        QByteArray a;
        bool hasNew;
    };
    // The expected text of a.txt grows from 6 bytes to 14 * 500 = 7000, so a restore that stops at
    // the wrong archive shows at once.
    for (const Case& c :
         {Case{gz.first(), "alpha\n", false}, Case{zst.first(), QByteArray("alpha, second\n").repeated(500), true}}) {
        SCOPED_TRACE(c.archive.toStdString());
        // Each round gets its own folder, so nothing left by one restore can satisfy the checks of
        // the other.
        const QString into = homePath(QStringLiteral("AsOf-") + c.archive);
        QDir().mkpath(into);
        const Run restored = kastell({QStringLiteral("restore"), name, QStringLiteral("--as-of"), c.archive,
                                      QStringLiteral("--to"), into, QStringLiteral("--yes")});
        ASSERT_EQ(restored.rc, 0) << restored.err.toStdString();
        EXPECT_EQ(readFile(into + QStringLiteral("/Tree/a.txt")), c.a);
        // This file was not touched between the builds, yet it must come back for the later state
        // too.
        EXPECT_EQ(readFile(into + QStringLiteral("/Tree/sub/b.txt")), QByteArray("beta\n"));
        // In the first round the file must be absent, which shows that the later archive was not
        // applied.
        EXPECT_EQ(QFileInfo::exists(into + QStringLiteral("/Tree/-new")), c.hasNew);
    }
    // A member from the zstd archive alone.
    const QString member = homePath(QStringLiteral("Member"));
    QDir().mkpath(member);
    const Run one = kastell({QStringLiteral("restore"), name, QStringLiteral("--archive"), zst.first(),
                             QStringLiteral("--to"), member, QStringLiteral("--yes"), QStringLiteral("Tree/-new")});
    ASSERT_EQ(one.rc, 0) << one.err.toStdString();
    EXPECT_EQ(readFile(member + QStringLiteral("/Tree/-new")), QByteArray("new\n"));
    // The changed a.txt belongs to the same build, so its absence shows that only the named member
    // was restored.
    EXPECT_FALSE(QFileInfo::exists(member + QStringLiteral("/Tree/a.txt")));

    // Damaged: refused by an ordinary restore, salvaged into an empty folder.
    {
        QFile file(archiveFolder(name) + QLatin1Char('/') + zst.first());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // The 20 bytes written here replace offsets 20 to 39. The file keeps its length and its
        // first 20 bytes, so neither its size nor its start gives the damage away. The block
        // closes the file, which flushes the write before verify reads it.
        ASSERT_TRUE(file.seek(20));
        file.write("damage damage damage");
    }
    EXPECT_EQ(kastell({QStringLiteral("verify"), name}).rc, 2);
    const QString salvage = homePath(QStringLiteral("Salvage"));
    QDir().mkpath(salvage);
    const Run salvaged =
        kastell({QStringLiteral("restore"), name, QStringLiteral("--archive"), zst.first(), QStringLiteral("--salvage"),
                 QStringLiteral("--to"), salvage, QStringLiteral("--yes")});
    // Salvage ends with 1, apart from the 0 of a whole restore and the 2 of the failed verify, and
    // its output names what was lost.
    EXPECT_EQ(salvaged.rc, 1) << salvaged.out.toStdString() << salvaged.err.toStdString();
    EXPECT_TRUE(salvaged.out.contains(QStringLiteral("not restored"))) << salvaged.out.toStdString();
}

// Disc is both the backup's name and the source folder's name: in the image it is the folder that
// holds the archive, and inside the archive it is the first part of the member's path.
TEST_F(KastellZstdTest, BurnedZstdBackupIsReadFromTheImage) {
    writeFile(QStringLiteral("Data/Disc/text.txt"), QByteArray("a line of text\n").repeated(4000));
    const Run made = kastell({QStringLiteral("new"), QStringLiteral("--name"), QStringLiteral("Disc"),
                              homePath(QStringLiteral("Data/Disc"))});
    ASSERT_EQ(made.rc, 0) << made.err.toStdString();
    const Run set = kastell({QStringLiteral("set"), QStringLiteral("Disc"), QStringLiteral("--device"),
                             QStringLiteral("disc"), QStringLiteral("--device-name"), QStringLiteral("Writer"),
                             QStringLiteral("--compression"), QStringLiteral("zstd")});
    ASSERT_EQ(set.rc, 0) << set.err.toStdString();
    QDir().mkpath(homePath(QStringLiteral("Discs")));
    const QString image = homePath(QStringLiteral("Discs/Z.iso"));
    const Run burned = kastell({QStringLiteral("burn"), QStringLiteral("Disc"), QStringLiteral("--image"), image,
                                QStringLiteral("--capacity"), QStringLiteral("cd")});
    ASSERT_EQ(burned.rc, 0) << burned.err.toStdString();
    ASSERT_EQ(burned.lines().size(), 1);
    // The image's path is taken from what burn printed, so the printed path itself is put to use
    // by the readers below.
    const QString disc = burned.lines().first();
    EXPECT_EQ(backupDiscProblems(readIso(disc)), QString());
    QTemporaryDir extracted;
    ASSERT_TRUE(extractIso(disc, extracted.path()));
    // No method was set for this backup, and its archive is looked for under the name full, not
    // incr.
    const QStringList archives =
        QDir(extracted.filePath(QStringLiteral("Disc"))).entryList({QStringLiteral("full*n.tar.zst")}, QDir::Files);
    ASSERT_EQ(archives.size(), 1);
    const QString archive = extracted.filePath(QStringLiteral("Disc/") + archives.first());
    QByteArray listing;
    // GNU tar is told the compression, while bsdtar below gets no such option and has to recognise
    // it from the data.
    EXPECT_EQ(runTool(QStringLiteral("tar"), {QStringLiteral("--zstd"), QStringLiteral("-tf"), archive}, &listing), 0);
    EXPECT_TRUE(listing.contains("Disc/text.txt")) << listing.toStdString();
    QTemporaryDir out;
    EXPECT_EQ(runTool(QStringLiteral("bsdtar"), {QStringLiteral("-xf"), archive, QStringLiteral("-C"), out.path()}), 0);
    // Compares all 15 * 4000 = 60000 bytes with the source file, which a listing of names could
    // not prove.
    EXPECT_EQ(readFile(out.filePath(QStringLiteral("Disc/text.txt"))),
              readFile(homePath(QStringLiteral("Data/Disc/text.txt"))));
}
