// The command lines given to GNU tar, and what the real tar makes of them.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "QtPrinters.h"
#include "engine/CTarCommand.h"
#include "engine/CTarListWriter.h"
#include "engine/IBackup.h"

namespace {

// CTarCommand takes its tool path and switches from the registry at the moment it is asked, not as
// arguments. Tests therefore set the registry fields first and build the command lines afterwards.
class CTarCommandTest : public EngineTest {};

TEST_F(CTarCommandTest, TheToolIsTheConfiguredOneOrGnutar) {
    // An empty setting selects the default path. A configured path comes back unchanged.
    registry.m_sTarTool = QString();
    EXPECT_EQ(CTarCommand::toolPath(), QStringLiteral("/usr/bin/gnutar"));
    registry.m_sTarTool = QStringLiteral("/opt/tar");
    EXPECT_EQ(CTarCommand::toolPath(), QStringLiteral("/opt/tar"));
}

TEST_F(CTarCommandTest, ArgumentVectors) {
    registry.m_sTarTool = QStringLiteral("/t/tar");
    struct Case {
        const char* name;
        // Filled when the table is initialised, so it reflects the switches in force at that
        // point. Changing a switch later doesn't alter a list that has already been built.
        QStringList actual;
        // The arguments joined with a bar. This shows where one ends and the next begins: "-L
        // 649993" is one argument with a blank in it, "-X" and its file are two.
        QString expected;
    };
    // "KeepExtendedAttributes" and "ParallelGzip" off: the command lines as
    // they always were.
    registry.m_bKeepExtendedAttributes = false;
    registry.m_bParallelGzip = false;
    // A volume size of 0 leaves out -L, and an empty exclude path leaves out -X. The two matching
    // options stand before the exclusions because tar applies them to the patterns that follow. An
    // ordinary restore takes its compression from the archive's name, while the resource-fork
    // restore takes it from the argument, hence the z for a name ending in .tar. Verifying without
    // any name reads standard input.
    std::vector<Case> cases = {
        {"build", CTarCommand::build("/A/fulln.tgz", compressionGzip, "/tmp/L", QString(), 0),
         "/t/tar|-czvvf|/A/fulln.tgz|--full-time|--sparse|-PT|/tmp/L"},
        {"build, exclusions before the list, volumes",
         CTarCommand::build("/A/fulln.tar", compressionNone, "/tmp/L", "/tmp/X", 649993),
         "/t/tar|-cvvf|/A/fulln.tar|--full-time|--sparse|--anchored|--no-wildcards|-X|/tmp/X|-L 649993|-PT|/tmp/L"},
        {"build, names no list can hold as options of their own",
         CTarCommand::build("/A/fulln.tar", compressionNone, "/tmp/L", "/tmp/X", 0, {"a/line\nbreak", "a/blank "}),
         "/t/tar|-cvvf|/A/fulln.tar|--full-time|--sparse|--anchored|--no-wildcards|--exclude=a/line\nbreak|--exclude=a/"
         "blank "
         "|-X|/tmp/X|-PT|/tmp/L"},
        {"restore, such names without a list", CTarCommand::restore("/A/fulln.tar", "/tmp/L", QString(), false, {"b "}),
         "/t/tar|-xvf|/A/fulln.tar|--anchored|--no-wildcards|--exclude=b |-T|/tmp/L"},
        {"resource-fork archive", CTarCommand::buildRsrcFork("/A/zf_fulln.tar", compressionNone, "/tmp/L", 16),
         "/t/tar|-cvf|/A/zf_fulln.tar|-L 16|-PT|/tmp/L"},
        {"resource-fork archive, compressed",
         CTarCommand::buildRsrcFork("/A/zf_fulln.tgz", compressionGzip, "/tmp/L", 0),
         "/t/tar|-czvf|/A/zf_fulln.tgz|-PT|/tmp/L"},
        {"restore by the archive's name", CTarCommand::restore("/A/incrn.tgz", "/tmp/L", QString(), false),
         "/t/tar|-xzvf|/A/incrn.tgz|-T|/tmp/L"},
        {"restore, .tar, exclusions, volumes", CTarCommand::restore("/A/fulln.tar", "/tmp/L", "/tmp/X", true),
         "/t/tar|-xvf|/A/fulln.tar|--anchored|--no-wildcards|-X|/tmp/X|--multi-volume|-T|/tmp/L"},
        {"resource-fork restore", CTarCommand::restoreRsrcFork("/A/zf_fulln.tar", compressionGzip, "/tmp/L", true),
         "/t/tar|-xzvf|/A/zf_fulln.tar|--wildcards|--multi-volume|-T|/tmp/L"},
        {"listing", CTarCommand::listing("/A/versn.tgz", false), "/t/tar|-tzvf|/A/versn.tgz|--full-time"},
        {"listing of volumes", CTarCommand::listing("/A/versn.tar", true),
         "/t/tar|-tvf|/A/versn.tar|--full-time|-B|--multi-volume"},
        {"verify from standard input", CTarCommand::verify({}, compressionGzip), "/t/tar|-tzf|-"},
        {"verify of volumes", CTarCommand::verify({"/A/fulln.tar", "/A/fulln2.tar", "/A/fulln3.tar"}, compressionNone),
         "/t/tar|-tf|/A/fulln.tar|--multi-volume|-f|/A/fulln2.tar|-f|/A/fulln3.tar"},
    };
    // On (the default): builds and restores keep the attributes; the
    // resource-fork archive and listings are as before.
    registry.m_bKeepExtendedAttributes = true;
    // These four go in as one group. The include pattern keeps attributes of the user namespace,
    // and the exclude pattern takes user.com.apple.* out of it again.
    const QString attributes =
        QStringLiteral("--xattrs|--xattrs-include=user.*|--xattrs-exclude=user.com.apple.*|--acls");
    // With attributes on, builds also name sparse format 1.0, which the lines above don't have.
    // Restores gain the attribute group alone. The resource-fork and listing lines repeat the
    // earlier expectations, to prove that the switch doesn't reach them.
    const std::vector<Case> kept = {
        {"build, attributes", CTarCommand::build("/A/fulln.tgz", compressionGzip, "/tmp/L", QString(), 0),
         "/t/tar|-czvvf|/A/fulln.tgz|--full-time|" + attributes + "|--sparse|--sparse-version=1.0|-PT|/tmp/L"},
        {"build, attributes, exclusions, volumes",
         CTarCommand::build("/A/fulln.tar", compressionNone, "/tmp/L", "/tmp/X", 649993),
         "/t/tar|-cvvf|/A/fulln.tar|--full-time|" + attributes +
             "|--sparse|--sparse-version=1.0|--anchored|--no-wildcards|-X|/tmp/X|-L 649993|-PT|/tmp/L"},
        {"resource-fork archive, attributes on",
         CTarCommand::buildRsrcFork("/A/zf_fulln.tar", compressionNone, "/tmp/L", 16),
         "/t/tar|-cvf|/A/zf_fulln.tar|-L 16|-PT|/tmp/L"},
        {"restore, attributes", CTarCommand::restore("/A/incrn.tgz", "/tmp/L", QString(), false),
         "/t/tar|-xzvf|/A/incrn.tgz|" + attributes + "|-T|/tmp/L"},
        {"restore, attributes, exclusions, volumes", CTarCommand::restore("/A/fulln.tar", "/tmp/L", "/tmp/X", true),
         "/t/tar|-xvf|/A/fulln.tar|" + attributes + "|--anchored|--no-wildcards|-X|/tmp/X|--multi-volume|-T|/tmp/L"},
        {"resource-fork restore, attributes on",
         CTarCommand::restoreRsrcFork("/A/zf_fulln.tar", compressionGzip, "/tmp/L", true),
         "/t/tar|-xzvf|/A/zf_fulln.tar|--wildcards|--multi-volume|-T|/tmp/L"},
        {"listing, attributes on", CTarCommand::listing("/A/versn.tar", true),
         "/t/tar|-tvf|/A/versn.tar|--full-time|-B|--multi-volume"},
    };
    // Collected into one table so that the loop at the end checks every list in the same way,
    // including the position of the archive.
    cases.insert(cases.end(), kept.begin(), kept.end());
    // "ParallelGzip" on with pigz installed: pigz compresses and reads every
    // gzip archive instead of "z"; plain archives are as before.
    registry.m_bKeepExtendedAttributes = false;
    registry.m_bParallelGzip = true;
    const QString pigz = CTarCommand::parallelGzipTool();
    // Which program is used depends on the machine. Without pigz these cases drop out and the rest
    // of the table is still compared.
    if (!pigz.isEmpty()) {
        // The expected option carries whatever path the lookup returned, so the test doesn't
        // depend on where pigz is installed.
        const QString program = QStringLiteral("--use-compress-program=") + pigz;
        // The letter z disappears from the mode word when a program is named, since the two are
        // alternative ways to choose the compressor. The option follows the archive name, so the
        // archive stays the third element. The plain .tar case shows that the switch alone adds
        // nothing.
        const std::vector<Case> parallel = {
            {"build, pigz", CTarCommand::build("/A/fulln.tgz", compressionGzip, "/tmp/L", QString(), 0),
             "/t/tar|-cvvf|/A/fulln.tgz|" + program + "|--full-time|--sparse|-PT|/tmp/L"},
            {"build, pigz, plain archive", CTarCommand::build("/A/fulln.tar", compressionNone, "/tmp/L", QString(), 0),
             "/t/tar|-cvvf|/A/fulln.tar|--full-time|--sparse|-PT|/tmp/L"},
            {"resource-fork archive, pigz", CTarCommand::buildRsrcFork("/A/zf_fulln.tgz", compressionGzip, "/tmp/L", 0),
             "/t/tar|-cvf|/A/zf_fulln.tgz|" + program + "|-PT|/tmp/L"},
            {"restore, pigz", CTarCommand::restore("/A/incrn.tgz", "/tmp/L", QString(), false),
             "/t/tar|-xvf|/A/incrn.tgz|" + program + "|-T|/tmp/L"},
            {"resource-fork restore, pigz",
             CTarCommand::restoreRsrcFork("/A/zf_fulln.tgz", compressionGzip, "/tmp/L", false),
             "/t/tar|-xvf|/A/zf_fulln.tgz|" + program + "|--wildcards|-T|/tmp/L"},
            {"listing, pigz", CTarCommand::listing("/A/versn.tgz", false),
             "/t/tar|-tvf|/A/versn.tgz|" + program + "|--full-time"},
        };
        cases.insert(cases.end(), parallel.begin(), parallel.end());
    }
    // zstd: on every core at a fast level when writing; reading needs no level.
    const QString zstd = CTarCommand::zstdTool();
    if (!zstd.isEmpty()) {
        // Program, thread option and level form a single argument; tar itself splits it at the
        // blanks. No shell is involved, so it must not be quoted.
        const QString writing =
            QStringLiteral("--use-compress-program=%1 -T0 -%2").arg(zstd).arg(CTarCommand::kZstdLevel);
        // The bare program is enough for reading, because tar adds the option for decompression
        // itself.
        const QString reading = QStringLiteral("--use-compress-program=") + zstd;
        // Compression comes from the argument for builds, the resource-fork restore and
        // verification, and from the .tar.zst name for the ordinary restore and the listing. All
        // must end in the same form of option. In the verify case it follows the "-" that stands
        // for standard input.
        const std::vector<Case> zstdCases = {
            {"build, zstd", CTarCommand::build("/A/fulln.tar.zst", compressionZstd, "/tmp/L", QString(), 0),
             "/t/tar|-cvvf|/A/fulln.tar.zst|" + writing + "|--full-time|--sparse|-PT|/tmp/L"},
            {"resource-fork archive, zstd",
             CTarCommand::buildRsrcFork("/A/zf_fulln.tar.zst", compressionZstd, "/tmp/L", 0),
             "/t/tar|-cvf|/A/zf_fulln.tar.zst|" + writing + "|-PT|/tmp/L"},
            {"restore by the archive's name, zstd",
             CTarCommand::restore("/A/incrn.tar.zst", "/tmp/L", QString(), false),
             "/t/tar|-xvf|/A/incrn.tar.zst|" + reading + "|-T|/tmp/L"},
            {"resource-fork restore, zstd",
             CTarCommand::restoreRsrcFork("/A/zf_fulln.tar.zst", compressionZstd, "/tmp/L", false),
             "/t/tar|-xvf|/A/zf_fulln.tar.zst|" + reading + "|--wildcards|-T|/tmp/L"},
            {"listing, zstd", CTarCommand::listing("/A/versn.tar.zst", false),
             "/t/tar|-tvf|/A/versn.tar.zst|" + reading + "|--full-time"},
            {"verify from standard input, zstd", CTarCommand::verify({}, compressionZstd), "/t/tar|-tf|-|" + reading},
        };
        cases.insert(cases.end(), zstdCases.begin(), zstdCases.end());
    }
    // Switched on again for whatever runs next. The lists compared below were built earlier and
    // don't change with it.
    registry.m_bKeepExtendedAttributes = true;
    for (const Case& c : cases) {
        EXPECT_EQ(c.actual.join(QLatin1Char('|')), c.expected) << c.name;
        // The task description must find the archive in each command line, and it is the third
        // element throughout: tool, mode word, archive. An option inserted before the archive
        // would break this. For verification from standard input the element is "-".
        EXPECT_EQ(CBackupTaskDesc(c.actual, true, false, CBackupTaskDesc::opBuild).archivePath(), c.actual.at(2));
    }
}

// What tar says for every file it stores from a file system without
// extended attributes is no warning; anything else about attributes is.
TEST_F(CTarCommandTest, OnlyAnUnsupportedAttributeListIsHarmless) {
    struct Case {
        const char* line;
        bool harmless;
    };
    // Both parts of the message count: the failing call must be one that lists attributes, and the
    // reason must be that the system lacks support. A refused permission fails on the reason.
    // Setting an attribute and opening a file fail on the call, although their reason is the same
    // text as in the first case.
    for (const Case& c : {
             Case{"/usr/bin/tar: Docs/a.txt: Warning: Cannot flistxattr: Operation not supported", true},
             Case{"/usr/bin/tar: link: Warning: Cannot llistxattrat: Function not implemented", true},
             Case{"/usr/bin/tar: Docs/a.txt: Warning: Cannot flistxattr: Permission denied", false},
             Case{"/usr/bin/tar: setxattrat: Cannot set 'user.xdg.tags' extended attribute for file 'a': "
                  "Operation not supported",
                  false},
             Case{"/usr/bin/tar: a: Cannot open: Operation not supported", false},
         })
        EXPECT_EQ(CTarCommand::isUnsupportedAttributeRead(QString::fromUtf8(c.line)), c.harmless) << c.line;
}

TEST_F(CTarCommandTest, TarRunsInTheCLocaleWithoutOptionsFromOutside) {
    // GNU tar reads extra options from this variable. The value chosen would undo the
    // --no-wildcards that the exclusions rely on, so a leak would change which files are stored.
    qputenv("TAR_OPTIONS", "--wildcards");
    // The result is a copy, so the variable can be removed from the process straight away and the
    // checks still see what was returned.
    const QProcessEnvironment env = CTarCommand::environment();
    qunsetenv("TAR_OPTIONS");
    // The C locale gives untranslated messages, which the recognition of tar's and the
    // compressors' lines by their English text depends on.
    EXPECT_EQ(env.value(QStringLiteral("LC_ALL")), QStringLiteral("C"));
    EXPECT_FALSE(env.contains(QStringLiteral("TAR_OPTIONS")));
    // Other variables pass through: the environment is the process's own with changes, not an
    // empty one.
    EXPECT_EQ(env.value(QStringLiteral("HOME")), QString::fromLocal8Bit(qgetenv("HOME")));
}

// Builds write for the owner alone while "PrivateBackups" is on; nothing
// else changes the mask, so extractions give the modes they always gave.
TEST_F(CTarCommandTest, OnlyBuildsRunUnderThePrivateMask) {
    using Op = CBackupTaskDesc::TaskOperation;
    struct Case {
        Op operation;
        // The mask is octal, and -1 means that the mask is left as it is. With 077 a file created
        // with mode 0666 ends up as 0600, readable and writable by its owner alone.
        int privateOn;
        int privateOff;
    };
    for (const Case& c : {Case{CBackupTaskDesc::opBuild, 077, -1}, Case{CBackupTaskDesc::opBuildRsrcFork, 077, -1},
                          Case{CBackupTaskDesc::opRestore, -1, -1}, Case{CBackupTaskDesc::opRestoreRsrcFork, -1, -1},
                          Case{CBackupTaskDesc::opRetrieve, -1, -1}, Case{CBackupTaskDesc::opNone, -1, -1}}) {
        // Each operation is asked under both settings, so the restores and the retrieval show that
        // the switch makes no difference to them.
        registry.m_bPrivateBackups = true;
        EXPECT_EQ(CTarCommand::creationMask(c.operation), c.privateOn) << int(c.operation);
        registry.m_bPrivateBackups = false;
        EXPECT_EQ(CTarCommand::creationMask(c.operation), c.privateOff) << int(c.operation);
    }
    // The loop ends with the switch off, so it is turned on again here.
    registry.m_bPrivateBackups = true;
}

// An exclude list names members exactly: a switched-off file named "*.txt"
// leaves the other .txt files in, and a switched-off top-level "Docs"
// leaves the "Docs" folders deeper down in.
TEST_F(CTarCommandTest, ExclusionsNameExactlyOneMember) {
    QTemporaryDir work;
    const QString root = work.filePath(QStringLiteral("root"));
    // The third file's name really contains an asterisk. Next to c.txt it shows whether an
    // exclusion is taken literally, and the two Docs folders show whether it is tied to the start
    // of the name.
    for (const char* path : {"Docs/a.txt", "Keep/Docs/b.txt", "Keep/*.txt", "Keep/c.txt"}) {
        QDir().mkpath(QFileInfo(root + QLatin1Char('/') + QLatin1String(path)).absolutePath());
        QFile file(root + QLatin1Char('/') + QLatin1String(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString list = work.filePath(QStringLiteral("list"));
    const QString exclude = work.filePath(QStringLiteral("exclude"));
    {
        std::FILE* stream = std::fopen(QFile::encodeName(list).constData(), "w");
        // The writer works on a stream it is handed, and the test closes that stream. Closing also
        // flushes the list, which has to happen before tar opens it.
        CTarListWriter names(stream);
        // The path is absolute, yet the archive will hold it as Docs, without the directories
        // above. Exclusions must be written in that same member form, which is why the ones below
        // start with Docs and Keep.
        names.writePath(root + QStringLiteral("/Docs"));
        names.writePath(root + QStringLiteral("/Keep"));
        std::fclose(stream);
        stream = std::fopen(QFile::encodeName(exclude).constData(), "w");
        CTarListWriter excluded(stream);
        // An absolute name is accepted among the relative ones. It matches no member here, so it
        // must not affect the result.
        EXPECT_TRUE(excluded.writeExcludeName(QStringLiteral("/private/tmp")));
        EXPECT_TRUE(excluded.writeExcludeName(QStringLiteral("Docs")));
        EXPECT_TRUE(excluded.writeExcludeName(QStringLiteral("Keep/*.txt")));
        std::fclose(stream);
    }
    CObjPointer<CBackup> backup = addToRegistry(new CRecordingBackup(QStringLiteral("X")));
    const QString archive = work.filePath(QStringLiteral("fulln.tar"));
    // Set before each run that this test and the gzip test below start; the latter sets it anew
    // between its two runs.
    CBackup::m_nTarRunning = 1;
    ASSERT_TRUE(
        runTask(*backup, CTarCommand::build(archive, compressionNone, list, exclude, 0), CBackupTaskDesc::opBuild));
    QStringList names;
    // The name is taken as the text after the last blank of a listing line. That works because no
    // name in this tree contains a blank.
    for (const QString& line : static_cast<CRecordingBackup&>(*backup).allLines())
        names.append(line.section(QLatin1Char(' '), -1));
    // Tar stores the entries of a folder in the order the file system returns them, so they are
    // sorted before the comparison.
    names.sort();
    // Excluding Docs removes the folder together with a.txt below it. Keep/Docs stays because the
    // pattern is anchored at the start, and Keep/c.txt stays because the asterisk matches only
    // itself.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Keep"), QStringLiteral("Keep/Docs"),
                                  QStringLiteral("Keep/Docs/b.txt"), QStringLiteral("Keep/c.txt")}));
    // A line with the tool's prefix would be a message, such as a complaint about the list, and
    // not a member.
    for (const QString& line : static_cast<CRecordingBackup&>(*backup).allLines())
        EXPECT_FALSE(line.startsWith(registryToolPrefix())) << line.toStdString();
}

// The compression an archive is read with comes from its name alone; the
// compressor's own messages are told from tar's and from member names.
TEST_F(CTarCommandTest, CompressionFollowsTheArchivesName) {
    struct Case {
        const char* name;
        CBCompressionType compression;
        bool archive;  // has an archive extension
    };
    // A lone .zst doesn't make an archive; the ending has to be .tar.zst. The volume number in
    // front of the ending doesn't disturb the recognition, and "-" for standard input has no
    // compression of its own.
    for (const Case& c : {Case{"/A/full20050101120000n.tgz", compressionGzip, true},
                          Case{"/A/full20050101120000n.tar.zst", compressionZstd, true},
                          Case{"/A/zf_full20050101120000n2.tar.zst", compressionZstd, true},
                          Case{"/A/full20050101120000n.tar", compressionNone, true},
                          Case{"/A/notes.zst", compressionNone, false}, Case{"-", compressionNone, false}}) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(CArchiveCompression::ofArchiveName(name), c.compression);
        EXPECT_EQ(CTarCommand::isCompressedArchiveName(name), c.compression != compressionNone);
        EXPECT_EQ(CArchiveCompression::extensionLength(name) > 0, c.archive);
    }
    // The double ending goes as a whole, so no ".tar" is left behind. A name without an archive
    // ending loses its ordinary extension.
    EXPECT_EQ(CArchiveCompression::baseName(QStringLiteral("full20050101120000n.tar.zst")),
              QStringLiteral("full20050101120000n"));
    EXPECT_EQ(CArchiveCompression::baseName(QStringLiteral("notes.txt")), QStringLiteral("notes"));
    // A volume suffix is a number followed by an archive ending, as in fulln12.tar. An ending
    // without a number, or nothing at all, isn't one.
    EXPECT_TRUE(CArchiveCompression::isVolumeSuffix(u"12.tar"));
    EXPECT_FALSE(CArchiveCompression::isVolumeSuffix(u".zst"));
    EXPECT_FALSE(CArchiveCompression::isVolumeSuffix(u""));
    // The last sample names no program, because zstd begins that message with its label for
    // standard input. Looking for a program name at the start would miss it.
    for (const char* line : {"gzip: stdin: unexpected end of file", "pigz: skipping: <stdin>: corrupted",
                             "zstd: error 70 : Write error : cannot write block : No space left on device",
                             "/*stdin*\\ : Decoding error (36) : Restored data doesn't match checksum "})
        EXPECT_TRUE(CTarCommand::isCompressorDiagnostic(QString::fromUtf8(line))) << line;
    // A member may contain a compressor's name, even followed by a colon, so the name has to stand
    // at the very start of the line. Tar's report about its child process counts as tar's own.
    for (const char* line : {"Docs/zstd: notes", "home/gzip", "/usr/bin/tar: Child returned status 1"})
        EXPECT_FALSE(CTarCommand::isCompressorDiagnostic(QString::fromUtf8(line))) << line;

    // Without zstd on tar's PATH, tar's own --zstd names the program that is missing.
    QTemporaryDir empty;
    const QByteArray savedPath = qgetenv("PATH");
    // Points to an empty directory, so no program can be found. The lookup must run again on each
    // call: a path remembered from an earlier one would make the expectations below fail.
    qputenv("PATH", QFile::encodeName(empty.path()));
    const QString zstdTool = CTarCommand::zstdTool();
    const QStringList withoutZstd = CTarCommand::build("/A/fulln.tar.zst", compressionZstd, "/tmp/L", QString(), 0);
    // Restored before any check, so that a failing one can't leave the process without its
    // programs.
    qputenv("PATH", savedPath);
    EXPECT_TRUE(zstdTool.isEmpty());
    EXPECT_TRUE(withoutZstd.contains(QStringLiteral("--zstd"))) << withoutZstd.join(QLatin1Char('|')).toStdString();
}

// A gzip archive is an ordinary .tgz whoever compressed it: pigz when it is
// installed and wanted, else tar's own gzip (pigz not on tar's PATH, or the
// preference off). tar -xzf and Python's tarfile read each, and the
// system's own listing reads each with the compressor it would use.
TEST_F(CTarCommandTest, GzipArchivesAreOrdinaryWithAndWithoutPigz) {
    const QString pigz = QStandardPaths::findExecutable(QStringLiteral("pigz"));
    const QString gzip = QStandardPaths::findExecutable(QStringLiteral("gzip"));
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    ASSERT_FALSE(gzip.isEmpty()) << "gzip is not installed";
    ASSERT_FALSE(python.isEmpty()) << "python3 is not installed";
    // Two of the three cases need pigz on the machine, so the whole test is skipped without it. A
    // missing gzip or python3 is a failure instead.
    if (pigz.isEmpty())
        GTEST_SKIP() << "pigz is not installed (scripts/install-deps.sh installs it)";

    QTemporaryDir work;
    const QString root = work.filePath(QStringLiteral("root"));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/sub dir")));
    // The text is 24 bytes long, so 40000 copies give the 960000 bytes that the Python listing
    // below must report for a.txt.
    const QByteArray text = QByteArray("some compressible text, ").repeated(40000);
    // The second name has a leading dash, blanks and quotes in its path, which a list file could
    // easily turn into an option or cut short. The empty file covers a member without data.
    for (const auto& [path, bytes] : {std::pair<const char*, QByteArray>{"a.txt", text},
                                      {"sub dir/-b \"q\".bin", QByteArray(70000, '\x7f')},
                                      {"sub dir/empty", QByteArray()}}) {
        QFile file(root + QLatin1Char('/') + QString::fromUtf8(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    const QString list = work.filePath(QStringLiteral("list"));
    {
        std::FILE* stream = std::fopen(QFile::encodeName(list).constData(), "w");
        CTarListWriter names(stream);
        names.writePath(root);
        std::fclose(stream);
    }
    // A PATH with gzip and no pigz.
    const QString noPigz = work.filePath(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(noPigz));
    // Tar starts gzip by name through PATH when given z, so the directory needs gzip. Leaving
    // everything else out is what makes pigz unavailable.
    ASSERT_TRUE(QFile::link(gzip, noPigz + QStringLiteral("/gzip")));
    const QByteArray savedPath = qgetenv("PATH");

    struct Case {
        const char* name;
        bool preference;
        bool pigzOnPath;
        // True when the preference is on and pigz can be found; either one missing falls back to
        // gzip.
        bool usesPigz;
    };
    int n = 0;
    for (const Case& c : {Case{"pigz", true, true, true}, Case{"pigz not installed", true, false, false},
                          Case{"preference off", false, true, false}}) {
        SCOPED_TRACE(c.name);
        registry.m_bParallelGzip = c.preference;
        if (!c.pigzOnPath)
            qputenv("PATH", QFile::encodeName(noPigz));
        // A new number in each round keeps archive, backup and output directory apart from those
        // of the round before.
        const QString archive = work.filePath(QStringLiteral("full%1.tgz").arg(++n));
        // Built after the preference and PATH are set, since both decide on the compressor at this
        // point.
        const QStringList build = CTarCommand::build(archive, compressionGzip, list, QString(), 0);
        EXPECT_EQ(build.contains(QStringLiteral("--use-compress-program=") + pigz), c.usesPigz);
        // Either z or a named program, not both: with pigz the mode word loses its z.
        EXPECT_EQ(build.at(1), c.usesPigz ? QStringLiteral("-cvvf") : QStringLiteral("-czvvf"));
        CObjPointer<CBackup> backup = addToRegistry(new CRecordingBackup(QStringLiteral("Z%1").arg(n)));
        CBackup::m_nTarRunning = 1;
        // The result is stored and not asserted at once, because PATH must be restored first,
        // whatever the outcome.
        const bool built = runTask(*backup, build, CBackupTaskDesc::opBuild);
        CBackup::m_nTarRunning = 1;
        // The listing command is made under the same preference and PATH as the build, so each
        // round reads back with the compressor it would choose itself.
        const bool listed = runTask(*backup, CTarCommand::listing(archive, false), CBackupTaskDesc::opRetrieve);
        qputenv("PATH", savedPath);
        ASSERT_TRUE(built);
        ASSERT_TRUE(listed);
        for (const QString& line : static_cast<CRecordingBackup&>(*backup).allLines())
            EXPECT_FALSE(line.startsWith(registryToolPrefix())) << line.toStdString();

        // An ordinary gzip file: its magic, tar -xzf, Python's tarfile.
        QFile file(archive);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The two bytes that begin every gzip file, no matter which program wrote it.
        EXPECT_EQ(file.read(2), QByteArray("\x1f\x8b"));
        const QString out = work.filePath(QStringLiteral("out%1").arg(n));
        ASSERT_TRUE(QDir().mkpath(out));
        // Runs after PATH is back and names plain z, so an archive made by pigz is also unpacked
        // through tar's own gzip option.
        runTar({QStringLiteral("-xzf"), archive, QStringLiteral("-C"), out});
        // The list named the directory itself, so its own name, root, is the first component of
        // the extracted paths.
        QFile back(out + QStringLiteral("/root/a.txt"));
        ASSERT_TRUE(back.open(QIODevice::ReadOnly));
        EXPECT_EQ(back.readAll(), text);
        QProcess py;
        // The r:gz mode insists on gzip and doesn't guess another format. Only regular files are
        // printed, by last path component and size, which leaves out the two folders.
        py.start(python, {QStringLiteral("-c"),
                          QStringLiteral("import sys, tarfile\n"
                                         "t = tarfile.open(sys.argv[1], 'r:gz')\n"
                                         "print(sorted((m.name.split('/')[-1], m.size) for m in t if m.isfile()))\n"),
                          archive});
        ASSERT_TRUE(py.waitForFinished(30000));
        EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
        // Sorted by character code, the dash comes before the letters. Python puts single quotes
        // around the names, so the double quotes inside the first one appear unescaped.
        EXPECT_EQ(QString::fromUtf8(py.readAllStandardOutput()).trimmed(),
                  QStringLiteral("[('-b \"q\".bin', 70000), ('a.txt', 960000), ('empty', 0)]"));
    }
    // The last case turned the preference off, so it is switched on again for later tests.
    registry.m_bParallelGzip = true;
}

}  // namespace
