// Seals of the archives: the checksum file beside them, the check before a
// restore writes, kastell verify, member restores that never write through
// a link, and sparse files.
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <sys/stat.h>
#include <sys/xattr.h>

#include "KastellTestBase.h"

namespace {

// Adds helpers to read the checksum file, damage an archive and take the output of verify apart.
// Outside programs such as sha256sum and python3 check the seals as well, so that the program is
// not the only judge of its own work.
class KastellSealTest : public KastellTestBase {
protected:
    // The result of an outside program. The status stays -1 unless the program ended normally.
    struct Tool {
        int rc = -1;
        QString out;
    };
    // Runs a program in folder (standard output and error together).
    static Tool runIn(const QString& folder, const QString& program, const QStringList& args) {
        QProcess p;
        p.setWorkingDirectory(folder);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, args);
        // Waits two minutes at most (120,000 ms). EXPECT is used because ASSERT cannot stand in a
        // function that returns a value.
        EXPECT_TRUE(p.waitForFinished(120000));
        // A crash gives -1, a status that none of the tests expects, so it cannot pass for a
        // result.
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
    }
    Tool sha256sumCheck(const QString& name) const {
        // Runs inside the archive folder because the checksum file lists bare file names. With
        // --strict a badly formed line also makes the check fail.
        return runIn(archiveFolder(name), QStringLiteral("sha256sum"),
                     {QStringLiteral("-c"), QStringLiteral("--strict"), QStringLiteral("SHA256SUMS")});
    }
    // The file names SHA256SUMS lists.
    QStringList sealedFiles(const QString& name) const {
        QStringList names;
        const QString text = QString::fromUtf8(readFile(archiveFolder(name) + QStringLiteral("/SHA256SUMS")));
        // A line is 64 hexadecimal digits, two separating characters and the name, so the name
        // starts at position 66.
        for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            names.append(line.mid(66));
        return names;
    }
    // Incompressible data: damage in the middle of the archive reaches a
    // member before gzip's check at the end of the stream.
    void addNoise(const QString& relative, int bytes) {
        QByteArray noise(bytes, Qt::Uninitialized);
        // The fixed seed repeats the same sequence, so a call with fewer bytes writes the
        // beginning of what a longer call writes.
        QRandomGenerator generator(42);
        for (char& byte : noise)
            byte = char(generator.bounded(256));
        writeFile(relative, noise);
    }
    // Changes one byte and keeps the size, so the damage can be found by the content only. A
    // failed ASSERT leaves this helper but not the test that called it.
    static void flipByteInTheMiddle(const QString& path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const qint64 middle = file.size() / 2;
        file.seek(middle);
        char byte = 0;
        ASSERT_TRUE(file.getChar(&byte));
        // getChar() has moved the position on by one, so without this seek the byte after it would
        // be overwritten.
        file.seek(middle);
        // An exclusive or with a value other than zero changes any byte: 0x00 becomes 0x5a and
        // 0x5a becomes 0x00.
        ASSERT_TRUE(file.putChar(char(byte ^ 0x5a)));
    }
    // The path of the first archive file, or an empty string when there is none, so that first()
    // is not called on an empty list.
    QString archivePath(const QString& name) const {
        const QStringList files = archiveFiles(name);
        return files.isEmpty() ? QString() : archiveFolder(name) + QLatin1Char('/') + files.first();
    }
    // The verify line of each archive: {archive: state}.
    static QMap<QString, QString> verifyLines(const Run& run) {
        QMap<QString, QString> states;
        for (const QString& line : run.lines()) {
            const QStringList fields = line.split(QLatin1Char('\t'));
            // Lines with another number of fields, such as a closing summary, are passed over. The
            // second field is the archive and the third its state.
            if (fields.size() == 3)
                states.insert(fields.at(1), fields.at(2));
        }
        return states;
    }
};

// Checks one build from three sides: sha256sum reads the checksum file, Python reads the XML info
// file and computes the hashes anew, and verify gives its own verdict.
TEST_F(KastellSealTest, ABuildSealsItsFilesForSha256sumAndTheXmlInfoFile) {
    // Format 0 writes the info file as an XML property list, which plistlib can read.
    ASSERT_EQ(kastell({QStringLiteral("prefs"), QStringLiteral("BackupInfoFormat"), QStringLiteral("0")}).rc, 0);
    writeFile(QStringLiteral("Data/Tree/forked.txt"), "with a fork\n");
    const QByteArray forked = QFile::encodeName(homePath(QStringLiteral("Data/Tree/forked.txt")));
    const QString name = newBackup();
    // The length 10 is that of "fork bytes" without a closing zero. The attribute makes the build
    // write a second file beside the archive, named with "zf_" in front. It is set before the
    // build, or there would be no fork to store.
    ASSERT_EQ(::setxattr(forked.constData(), "user.com.apple.ResourceFork", "fork bytes", 10, 0), 0);
    const Run built = kastell({QStringLiteral("build"), name});
    ASSERT_EQ(built.rc, 0) << built.err.toStdString();
    const QString archive = QFileInfo(archivePath(name)).fileName();
    // The archive and its resource-fork companion, each checked by sha256sum.
    EXPECT_EQ(sealedFiles(name), (QStringList{archive, QStringLiteral("zf_") + archive}));
    const Tool check = sha256sumCheck(name);
    EXPECT_EQ(check.rc, 0) << check.out.toStdString();

    // The XML info file beside the archives, as Python's plistlib reads it.
    const QString script = QStringLiteral(
        "import plistlib, sys, json, hashlib, os\n"
        "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
        "s = d['ArchiveSeals'][sys.argv[2]]\n"
        "out = {}\n"
        "for f in s['Files']:\n"
        "    data = open(os.path.join(sys.argv[3], f['File']), 'rb').read()\n"
        "    out[f['File']] = f['SHA256'] == hashlib.sha256(data).hexdigest() and f['Size'] == len(data)\n"
        "out['members'] = s['Members']\n"
        "print(json.dumps(out))\n");
    // The script sees these as sys.argv: 1 is the info file, 2 the archive whose seal is looked
    // up, 3 the folder with the files. It answers true for a file only if both hash and size
    // agree.
    const Tool python =
        runIn(homePath(), QStringLiteral("python3"),
              {QStringLiteral("-c"), script, archiveFolder(name) + QLatin1Char('/') + name + QStringLiteral(".bifx"),
               archive, archiveFolder(name)});
    ASSERT_EQ(python.rc, 0) << python.out.toStdString();
    // Output that is not JSON gives an empty object, whose values read as false and 0, so the
    // checks below would fail.
    const QJsonObject seals = QJsonDocument::fromJson(python.out.toUtf8()).object();
    EXPECT_TRUE(seals.value(archive).toBool()) << python.out.toStdString();
    EXPECT_TRUE(seals.value(QStringLiteral("zf_") + archive).toBool()) << python.out.toStdString();
    // The seal also records how many members the archive has, and this must equal what tar finds
    // in it.
    EXPECT_EQ(seals.value(QStringLiteral("members")).toInt(), tarMembers(archivePath(name)).size());

    const Run verified = kastell({QStringLiteral("verify"), name});
    EXPECT_EQ(verified.rc, 0) << verified.out.toStdString() << verified.err.toStdString();
    EXPECT_EQ(verifyLines(verified).value(archive), QStringLiteral("ok"));
}

TEST_F(KastellSealTest, ADamagedArchiveRestoresNothingAndVerifySaysSo) {
    // 256 * 1024 = 262,144 bytes that gzip cannot shrink, so the middle of the archive lies within
    // this file's data.
    addNoise(QStringLiteral("Data/Tree/noise.bin"), 256 * 1024);
    const QString name = newBackup();
    ASSERT_EQ(kastell({QStringLiteral("build"), name}).rc, 0);
    const QString archive = archivePath(name);
    flipByteInTheMiddle(archive);
    // Originals that a restore would overwrite.
    writeFile(QStringLiteral("Data/Tree/a.txt"), "changed since\n");
    // Another size than the archived file, so that a restore which got as far as writing would
    // show.
    addNoise(QStringLiteral("Data/Tree/noise.bin"), 1000);
    // Taken after the originals were changed, since it is these new contents that must survive.
    const QMap<QString, QByteArray> before = snapshot();

    // With --yes no question can stop the restore, so the refusal has to come from the check of
    // the archive.
    const Run restored = kastell({QStringLiteral("restore"), name, QStringLiteral("--yes")});
    EXPECT_EQ(restored.rc, 2);
    const QString damaged = QStringLiteral(
                                "The archive \"%1\" is damaged: it is not the file that was written at "
                                "the build.")
                                .arg(QFileInfo(archive).fileName());
    EXPECT_TRUE(restored.err.contains(damaged)) << restored.err.toStdString();
    // Every original byte for byte as it was (the info files may record the
    // attempt).
    EXPECT_EQ(changed(before, snapshot()).filter(QStringLiteral("/Data/")), QStringList());

    const Run verified = kastell({QStringLiteral("verify"), name});
    EXPECT_EQ(verified.rc, 2);
    // A reason follows the colon, so only the beginning of the state is compared.
    EXPECT_TRUE(verifyLines(verified).value(QFileInfo(archive).fileName()).startsWith(QLatin1String("damaged: ")))
        << verified.out.toStdString();
    const Tool check = sha256sumCheck(name);
    // sha256sum ends with 1 when a checksum does not agree, so the damage can be seen without this
    // program too.
    EXPECT_EQ(check.rc, 1) << check.out.toStdString();
    EXPECT_TRUE(check.out.contains(QFileInfo(archive).fileName() + QStringLiteral(": FAILED")))
        << check.out.toStdString();
}

TEST_F(KastellSealTest, VerifyFindsTruncatedMissingAndUnsealedArchives) {
    // 120 KiB stored without compression under a size limit of 40 have to be split into at least
    // three volumes.
    addNoise(QStringLiteral("Data/Tree/noise.bin"), 120 * 1024);
    const QString name = newBackup(
        {QStringLiteral("--compression"), QStringLiteral("off"), QStringLiteral("--size-limit"), QStringLiteral("40")});
    ASSERT_EQ(kastell({QStringLiteral("build"), name}).rc, 0);
    const QStringList volumes = archiveFiles(name);
    ASSERT_GE(volumes.size(), 3);
    // Every volume is sealed, in order.
    QStringList sorted = volumes;
    // Shorter names come first and equal lengths go by the alphabet. So a name ending in 2 comes
    // before one ending in 10, which a plain comparison would turn round.
    std::sort(sorted.begin(), sorted.end(),
              [](const QString& a, const QString& b) { return a.size() != b.size() ? a.size() < b.size() : a < b; });
    EXPECT_EQ(sealedFiles(name), sorted);
    EXPECT_EQ(sha256sumCheck(name).rc, 0);
    EXPECT_EQ(kastell({QStringLiteral("verify"), name}).rc, 0);

    const QString folder = archiveFolder(name) + QLatin1Char('/');
    // Verify reports the whole set under its first volume, even where the harm was done to the
    // last.
    const QString archive = sorted.first();
    struct Case {
        const char* what;
        // The functions hold references to local variables of this test, so they may be called
        // only while it runs. An ASSERT that fails inside one leaves that function only.
        std::function<void()> harm;
        int rc;
        const char* state;
    };
    // The good bytes are kept in memory, because the cases below shorten or delete the file.
    const QByteArray whole = readFile(folder + sorted.last());
    const Case cases[] = {
        {"a truncated volume", [&] { ASSERT_TRUE(QFile::resize(folder + sorted.last(), whole.size() / 2)); }, 2,
         "damaged: "},
        {"a missing volume", [&] { ASSERT_TRUE(QFile::remove(folder + sorted.last())); }, 2, "missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts the last volume back before each harm, so that one case does not carry over into
        // the next.
        writeFile(QStringLiteral("Out/") + name + QLatin1Char('/') + sorted.last(), whole);
        c.harm();
        const Run run = kastell({QStringLiteral("verify"), name});
        EXPECT_EQ(run.rc, c.rc) << run.out.toStdString();
        EXPECT_TRUE(verifyLines(run).value(archive).startsWith(QLatin1String(c.state))) << run.out.toStdString();
        // The last line sums up the result. The state loses its colon and blank for this, so
        // "damaged: " is looked for as "damaged", and "missing" stays as it is.
        EXPECT_TRUE(run.lines().last().contains(QString::fromLatin1(c.state).remove(QLatin1Char(':')).trimmed()))
            << run.out.toStdString();
    }
    // With the bytes put back verify has to succeed again, which shows that its failures left no
    // lasting mark on the backup.
    writeFile(QStringLiteral("Out/") + name + QLatin1Char('/') + sorted.last(), whole);
    EXPECT_EQ(kastell({QStringLiteral("verify"), name}).rc, 0);
}

TEST_F(KastellSealTest, AnInfoFileWithoutSealsLoadsRestoresAndVerifiesAsNotSealed) {
    // The XML form is needed because the script below edits the info files with plistlib.
    ASSERT_EQ(kastell({QStringLiteral("prefs"), QStringLiteral("BackupInfoFormat"), QStringLiteral("0")}).rc, 0);
    const QString name = newBackup();
    ASSERT_EQ(kastell({QStringLiteral("build"), name}).rc, 0);
    // The info files as a version before seals wrote them.
    const QString script = QStringLiteral(
        "import plistlib, sys\n"
        "for path in sys.argv[1:]:\n"
        "    d = plistlib.load(open(path, 'rb'))\n"
        "    d.pop('ArchiveSeals')\n"
        "    plistlib.dump(d, open(path, 'wb'))\n");
    // Both info files are edited, the registered one and the one beside the archives. pop() fails
    // on a key that is absent, so an exit status of 0 also shows that both files had seals before.
    const Tool python =
        runIn(homePath(), QStringLiteral("python3"),
              {QStringLiteral("-c"), script, backupsFolder() + QLatin1Char('/') + name + QStringLiteral(".bifx"),
               archiveFolder(name) + QLatin1Char('/') + name + QStringLiteral(".bifx")});
    ASSERT_EQ(python.rc, 0) << python.out.toStdString();

    const Run verified = kastell({QStringLiteral("verify"), name});
    // Exit status 1 lies between the two others: 0 means that all is well, 2 that an archive is
    // damaged or missing.
    EXPECT_EQ(verified.rc, 1) << verified.out.toStdString();
    EXPECT_EQ(verifyLines(verified).value(QFileInfo(archivePath(name)).fileName()), QStringLiteral("not sealed"));
    QDir().mkpath(homePath(QStringLiteral("Restored")));
    // Having no seal is not a reason to refuse: the archive cannot be compared with anything, but
    // it is still restored.
    const Run restored =
        kastell({QStringLiteral("restore"), name, QStringLiteral("--to"), homePath(QStringLiteral("Restored"))});
    ASSERT_EQ(restored.rc, 0) << restored.err.toStdString();
    EXPECT_EQ(readFile(homePath(QStringLiteral("Restored/Tree/sub/b.txt"))), QByteArray("beta\n"));
}

TEST_F(KastellSealTest, RetentionAndRenameKeepTheChecksumFileRight) {
    const QString name = newBackup();
    ASSERT_EQ(kastell({QStringLiteral("build"), name}).rc, 0);
    const QString first = QFileInfo(archivePath(name)).fileName();
    nextSecond();
    // The second build takes the place of the first, so one archive is left, and its name differs
    // because a second has passed.
    ASSERT_EQ(kastell({QStringLiteral("build"), name}).rc, 0);
    const QStringList files = archiveFiles(name);
    ASSERT_EQ(files.size(), 1);
    EXPECT_NE(files.first(), first);
    // The entry of the removed archive has to go from the checksum file. If it stayed, sha256sum
    // would fail on a file that no longer exists.
    EXPECT_EQ(sealedFiles(name), files);
    EXPECT_EQ(sha256sumCheck(name).rc, 0);

    const QString renamed = QStringLiteral("Renamed");
    ASSERT_EQ(kastell({QStringLiteral("rename"), name, renamed}).rc, 0);
    // The list holds bare file names, so moving the folder must leave it unchanged and still
    // valid.
    EXPECT_EQ(sealedFiles(renamed), files);
    EXPECT_EQ(sha256sumCheck(renamed).rc, 0);
    EXPECT_EQ(kastell({QStringLiteral("verify"), renamed}).rc, 0);
}

TEST_F(KastellSealTest, MemberRestoresNeverWriteThroughALink) {
    const QString name = newBackup();
    ASSERT_EQ(kastell({QStringLiteral("build"), name}).rc, 0);
    // Lies at the same relative path as the member, so a restore that followed the link would
    // overwrite exactly this file.
    writeFile(QStringLiteral("Elsewhere/sub/b.txt"), "not yours\n");
    const QString elsewhere = homePath(QStringLiteral("Elsewhere"));

    // Into a folder whose Tree is a link to another folder.
    QDir().mkpath(homePath(QStringLiteral("Dest")));
    ASSERT_TRUE(QFile::link(elsewhere, homePath(QStringLiteral("Dest/Tree"))));
    // In the places of origin, where the folder sub was replaced by a link.
    const QString sub = homePath(QStringLiteral("Data/Tree/sub"));
    // The arguments after the backup's name, and the path of the link that the message has to
    // name.
    struct Case {
        const char* what;
        QStringList args;
        QString blocked;
    };
    // In the first case Tree itself is the link, so both members lie behind it. In the second only
    // sub is one, so a.txt beside it can still be restored.
    const Case cases[] = {
        {"restore-to folder",
         {QStringLiteral("--yes"), QStringLiteral("--to"), homePath(QStringLiteral("Dest")),
          QStringLiteral("Tree/sub/b.txt"), QStringLiteral("Tree/a.txt")},
         homePath(QStringLiteral("Dest/Tree"))},
        {"places of origin",
         {QStringLiteral("--yes"), QStringLiteral("Tree/sub/b.txt"), QStringLiteral("Tree/a.txt")},
         sub},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (QString(c.what) == QLatin1String("places of origin")) {
            // The real folder has to go first, as a link cannot be created where something already
            // exists.
            QDir(sub).removeRecursively();
            ASSERT_TRUE(QFile::link(homePath(QStringLiteral("Elsewhere/sub")), sub));
            writeFile(QStringLiteral("Data/Tree/a.txt"), "changed\n");
        }
        const Run run = kastell(QStringList{QStringLiteral("restore"), name} + c.args);
        // Exit status 1 and not 2: the restore ran, but a part of what was asked for was left out.
        EXPECT_EQ(run.rc, 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("\"%1\" is a link where the backup has a folder; nothing was "
                                                    "restored there.")
                                         .arg(c.blocked)))
            << run.err.toStdString();
        EXPECT_EQ(readFile(homePath(QStringLiteral("Elsewhere/sub/b.txt"))), QByteArray("not yours\n"));
        // A file a.txt in this folder would mean that the first case had written it through the
        // link Dest/Tree.
        EXPECT_EQ(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("sub")});
    }
    // The other member was restored each time.
    EXPECT_EQ(readFile(homePath(QStringLiteral("Data/Tree/a.txt"))), QByteArray("alpha\n"));
}

TEST_F(KastellSealTest, SalvageTakesWhatCanBeReadIntoAnEmptyFolder) {
    addNoise(QStringLiteral("Data/Tree/noise.bin"), 256 * 1024);
    const QString name = newBackup();
    ASSERT_EQ(kastell({QStringLiteral("build"), name}).rc, 0);
    const QString archive = archivePath(name);
    // The noise makes up nearly all of the archive, so cutting it in half surely loses data.
    ASSERT_TRUE(QFile::resize(archive, QFileInfo(archive).size() / 2));

    const QString target = homePath(QStringLiteral("Salvaged"));
    QDir().mkpath(target);
    const Run run =
        kastell({QStringLiteral("restore"), name, QStringLiteral("--salvage"), QStringLiteral("--to"), target});
    // Something was saved but not everything, which is reported as 1.
    EXPECT_EQ(run.rc, 1) << run.err.toStdString();
    // Every file the backup recorded either arrived as it was or is listed.
    QStringList listed;
    for (const QString& line : run.lines())
        listed.append(line.section(QLatin1Char('\t'), 1));
    // Half of the archive is gone, so a report without a single loss would be wrong.
    EXPECT_FALSE(listed.isEmpty()) << run.out.toStdString();
    for (const QString& member : {QStringLiteral("Tree/a.txt"), QStringLiteral("Tree/name with blanks.txt"),
                                  QStringLiteral("Tree/sub/b.txt"), QStringLiteral("Tree/noise.bin")}) {
        // Which members survive depends on their order in the archive, so the test does not fix
        // it. A file that is neither listed nor equal to the original would be a silent loss, and
        // that fails here.
        if (!listed.contains(member)) {
            EXPECT_EQ(readFile(target + QLatin1Char('/') + member),
                      readFile(homePath(QStringLiteral("Data/") + member)))
                << member.toStdString();
        }
    }
    // Only into an empty folder.
    const Run again =
        kastell({QStringLiteral("restore"), name, QStringLiteral("--salvage"), QStringLiteral("--to"), target});
    // The same target is used again. It now holds what the first salvage wrote, so it is no longer
    // empty.
    EXPECT_EQ(again.rc, 2);
    EXPECT_TRUE(again.err.contains(QLatin1String("needs an empty folder"))) << again.err.toStdString();
}

TEST_F(KastellSealTest, ASparseFileIsStoredAndRestoredSparse) {
    // Cast before the shift, because 2,147,483,648 does not fit in a 32-bit int.
    const qint64 size = qint64(2) << 30;
    const QString image = writeFile(QStringLiteral("Data/Tree/disk.img"), QByteArray());
    {
        // The file is closed at the end of this block, so the buffered bytes are written before
        // stat() looks at the size on disk.
        QFile file(image);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Makes the file longer without writing to it. The only real data are the 8192 bytes put
        // in the middle.
        ASSERT_TRUE(file.resize(size));
        file.seek(size / 2);
        file.write(QByteArray(8192, 'x'));
    }
    struct stat original {};
    ASSERT_EQ(::stat(QFile::encodeName(image).constData(), &original), 0);
    // st_blocks counts units of 512 bytes, so the 8192 written bytes need about 16 of them. More
    // than 1 MiB means that the holes were filled, and the checks below would say nothing.
    if (original.st_blocks * 512 > 1024 * 1024)
        GTEST_SKIP() << "this file system keeps no holes";
    const QString name = newBackup();
    const Run built = kastell({QStringLiteral("build"), name});
    ASSERT_EQ(built.rc, 0) << built.err.toStdString();
    // Compression alone could not pass this: gzip shrinks zeros about a thousandfold at best, so 2
    // GiB of them would still take around 2 MiB.
    EXPECT_LT(QFileInfo(archivePath(name)).size(), 1024 * 1024);
    // The item keeps the file's own size.
    const Run contents = kastell({QStringLiteral("contents"), name});
    bool listed = false;
    for (const QString& line : contents.lines()) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() == 5 && fields.at(4) == QLatin1String("Tree/disk.img")) {
            listed = true;
            // The third field is the size in bytes. It has to be the full 2,147,483,648 and not
            // the little that is stored.
            EXPECT_EQ(fields.at(2), QString::number(size)) << line.toStdString();
        }
    }
    EXPECT_TRUE(listed) << contents.out.toStdString();

    QDir().mkpath(homePath(QStringLiteral("Restored")));
    const Run restored =
        kastell({QStringLiteral("restore"), name, QStringLiteral("--to"), homePath(QStringLiteral("Restored"))});
    ASSERT_EQ(restored.rc, 0) << restored.err.toStdString();
    const QString back = homePath(QStringLiteral("Restored/Tree/disk.img"));
    struct stat copy {};
    ASSERT_EQ(::stat(QFile::encodeName(back).constData(), &copy), 0);
    EXPECT_EQ(copy.st_size, size);
    // The size above and the few blocks here belong together: the copy is as long as the original,
    // yet its holes were not written out as zeros.
    EXPECT_LT(copy.st_blocks * 512, 1024 * 1024);
    QFile file(back);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Starts one byte before the data and reads 1 + 8192 + 1 = 8194 bytes. The zero at each end
    // shows that the data came back at exactly the right place.
    file.seek(size / 2 - 1);
    EXPECT_EQ(file.read(8194), QByteArray(1, '\0') + QByteArray(8192, 'x') + QByteArray(1, '\0'));
}

}  // namespace
