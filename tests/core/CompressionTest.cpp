// The compression of a backup's archives: none, gzip or zstd. With the real
// GNU tar: zstd archives (.tar.zst) that GNU tar and bsdtar read, restored
// byte for byte with their resource forks; a backup switched from gzip to
// zstd that restores both kinds of archive. The info files keep the gzip
// flag that earlier readers know and the method beside it, in both forms,
// and files without the method load as they always did.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "FlowTestSupport.h"
#include "QtPrinters.h"
#include "core/CPropertyList.h"
#include "core/UDArch.h"
#include "core/serialize.h"
#include "engine/CTarCommand.h"
#include "platform/CPath.h"

namespace {

class CompressionTest : public FlowTest {
protected:
    QDateTime when(int minutes) const { return QDateTime(QDate(2024, 5, 1), QTime(9, 0, 0)).addSecs(60 * minutes); }

    QString makeFile(const QString& path, const QByteArray& bytes, int minutes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        setModified(path, when(minutes));
        return path;
    }

    // Names that trouble lists and output, a name that is not UTF-8, a
    // link, a compressible and an incompressible file, a resource fork.
    void makeTree(const QString& src) {
        int i = 0;
        for (const char* name : {"line\nbreak", "-dash", "back\\slash", "with space.txt", "caf\xc3\xa9"}) {
            ++i;
            makeFile(src + QStringLiteral("/sub/") + QString::fromUtf8(name), QByteArray(name).repeated(50 + i), i);
        }
        QByteArray noise;
        for (int k = 0; k < 300000; ++k)
            noise += char((k * 7919 + k / 13) % 251);
        makeFile(src + QStringLiteral("/noise.bin"), noise, 10);
        makeFile(src + QStringLiteral("/text.txt"), QByteArray("the same line again\n").repeated(20000), 11);
        const QByteArray raw = QFile::encodeName(src + QStringLiteral("/sub/")) + QByteArray("raw\xff name");
        const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "raw", 3), 3);
        ::close(fd);
        ASSERT_EQ(::symlink("text.txt", QFile::encodeName(src + QStringLiteral("/link")).constData()), 0);
        setFork(src + QStringLiteral("/text.txt"), QByteArray("fork\0bytes", 10));
        setCodes(src + QStringLiteral("/text.txt"), 0x54455854, 0x74747874);
        setModified(src + QStringLiteral("/sub"), when(20));
        setModified(src, when(21));
    }

    // The snapshot of a restored copy of src (below into).
    static CTreeSnapshot restoredCopy(const QString& into, const QString& topName) {
        CTreeSnapshot tree;
        const CTreeSnapshot all = snapshotTree(into);
        for (auto it = all.cbegin(); it != all.cend(); ++it) {
            if (it.key() == topName.toUtf8() || it.key().startsWith(topName.toUtf8() + '/'))
                tree.insert(it.key().mid(topName.size() + 1), it.value());
        }
        tree.remove(QByteArray());
        return tree;
    }

    // A program's standard output, or an empty array and a failure. GNU
    // tar runs in the C locale (names as escapes), bsdtar in a UTF-8 one
    // (in C it refuses every name outside ASCII). mustSucceed false: the
    // exit status is not looked at.
    static QByteArray run(const QString& program, const QStringList& arguments,
                          const QString& locale = QStringLiteral("C"), bool mustSucceed = true) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), locale);
        process.setProcessEnvironment(env);
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
        if (mustSucceed) {
            EXPECT_EQ(process.exitCode(), 0)
                << program.toStdString() << ": " << process.readAllStandardError().toStdString();
        }
        return process.readAllStandardOutput();
    }
};

}  // namespace

TEST_F(CompressionTest, ZstdArchivesAreReadByGnuTarAndBsdtarAndRestoreByteForByte) {
    const QString bsdtar = QStandardPaths::findExecutable(QStringLiteral("bsdtar"));
    ASSERT_FALSE(CTarCommand::zstdTool().isEmpty()) << "zstd is not installed (scripts/install-deps.sh installs it)";
    ASSERT_FALSE(bsdtar.isEmpty()) << "bsdtar is not installed (libarchive-tools)";
    const QString src = homePath(QStringLiteral("Data"));
    makeTree(src);
    const CTreeSnapshot original = snapshotTree(src);

    CObjPointer<CBackup> backup = makeBackup(QStringLiteral("Z"), homePath(QStringLiteral("dest")));
    ASSERT_TRUE(backup->setCompressionType(compressionZstd));
    backup->m_nFilters = 0;
    backup->addItemFromDisk(src);
    buildSelected();
    ASSERT_EQ(backup->m_aArchiveNames.size(), 1u) << lastStatus().toStdString();
    const QString archive = newestArchive(*backup);
    EXPECT_TRUE(archive.endsWith(QLatin1String("n.tar.zst"))) << archive.toStdString();
    const QString companion = CBackup::rsrcForkArchivePath(archive);
    EXPECT_TRUE(companion.endsWith(QLatin1String("n.tar.zst")));
    // zstd frames, both of them.
    for (const QString& file : {archive, companion})
        EXPECT_EQ(readFile(file).left(4), QByteArray::fromHex("28B52FFD")) << file.toStdString();
    // Sealed like any archive; the standard tool checks it.
    EXPECT_NE(backup->archiveSeals(CPath::lastComponent(archive)), nullptr);
    QProcess sums;
    sums.setWorkingDirectory(CPath::deletingLastComponent(archive));
    sums.start(QStringLiteral("sha256sum"), {QStringLiteral("-c"), QString::fromLatin1(CBackup::kChecksumFileName)});
    ASSERT_TRUE(sums.waitForFinished(60000));
    EXPECT_EQ(sums.exitCode(), 0) << sums.readAll().toStdString();

    // GNU tar with --zstd and bsdtar list the same members, every name there.
    const QStringList gnu =
        QString::fromUtf8(run(QStringLiteral("tar"), {QStringLiteral("--zstd"), QStringLiteral("-tf"), archive,
                                                      QStringLiteral("--quoting-style=escape")}))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // bsdtar lists every member (escaping what cannot be shown) but says it
    // could not convert the name that is not UTF-8, whatever the compression.
    const QStringList bsd =
        QString::fromUtf8(run(bsdtar, {QStringLiteral("-tf"), archive}, QStringLiteral("C.UTF-8"), false))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_GE(gnu.size(), original.size());
    EXPECT_TRUE(gnu.join(QLatin1Char('|')).contains(QStringLiteral("sub/line\\nbreak")));
    EXPECT_TRUE(gnu.join(QLatin1Char('|')).contains(QStringLiteral("sub/raw\\377 name")));
    EXPECT_EQ(bsd.size(), gnu.size());
    EXPECT_TRUE(bsd.contains(QStringLiteral("Data/sub/line\\nbreak"))) << bsd.join(QLatin1Char('|')).toStdString();
    // bsdtar extracts it whole as well.
    const QString byBsdtar = homePath(QStringLiteral("bsdtar-out"));
    ASSERT_TRUE(QDir().mkpath(byBsdtar));
    run(bsdtar, {QStringLiteral("-xf"), archive, QStringLiteral("-C"), byBsdtar}, QStringLiteral("C.UTF-8"), false);
    EXPECT_EQ(readFile(byBsdtar + QStringLiteral("/Data/noise.bin")), readFile(src + QStringLiteral("/noise.bin")));
    EXPECT_EQ(readFile(byBsdtar + QStringLiteral("/Data/sub/line\nbreak")),
              readFile(src + QStringLiteral("/sub/line\nbreak")));

    // Restored by the program into a new folder, forks and codes included.
    const QString into = homePath(QStringLiteral("restored"));
    restoreSelected(into);
    EXPECT_EQ(diffTrees(original, restoredCopy(into, QStringLiteral("Data"))), QString());
    EXPECT_EQ(lastStatus(), QStringLiteral("Restoration of resource forks from archive \"zf_%1\" has succeeded")
                                .arg(CPath::lastComponent(archive)));

    // A selection restores its members only.
    const QString some = homePath(QStringLiteral("some"));
    CBackupItem* dash = findItem(*backup, QStringLiteral("Data/sub/-dash"));
    ASSERT_NE(dash, nullptr);
    QStringList selection;
    dash->appendToRestoreList(selection, false);
    restoreSelected(some, selection);
    EXPECT_EQ(readFile(some + QStringLiteral("/Data/sub/-dash")), readFile(src + QStringLiteral("/sub/-dash")));
    EXPECT_FALSE(QFileInfo::exists(some + QStringLiteral("/Data/noise.bin")));

    // The listing reads it back into the tree.
    backup->refreshFromSelectedArchive();
    ASSERT_TRUE(waitIdle());
    CBackupItem* text = findItem(*backup, QStringLiteral("Data/text.txt"));
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->hasAttr(CBackupItem::attrInArchive));
    EXPECT_EQ(text->m_nSize, quint64(20 * 20000));
}

// A backup switched from gzip to zstd: its gzip archives stay restorable
// (each archive is read as its name says), alone and in the chain.
TEST_F(CompressionTest, BackupSwitchedFromGzipToZstdRestoresBothKindsOfArchive) {
    const QString src = homePath(QStringLiteral("Inc"));
    makeFile(src + QStringLiteral("/a.txt"), "a, first", 1);
    makeFile(src + QStringLiteral("/b.txt"), QByteArray("b, kept\n").repeated(1000), 2);
    setFork(src + QStringLiteral("/a.txt"), "first fork");
    CObjPointer<CBackup> backup = makeBackup(QStringLiteral("Inc"), homePath(QStringLiteral("dest")));
    backup->m_nMethod = methodIncremental;
    backup->addItemFromDisk(src);
    buildSelected();
    const CTreeSnapshot first = snapshotTree(src);

    registry.setCompression4Selected(compressionZstd);
    EXPECT_TRUE(backup->m_bModified);
    EXPECT_EQ(backup->compressionType(), compressionZstd);
    EXPECT_TRUE(backup->m_bCompression) << "the flag earlier readers know stays on";
    makeFile(src + QStringLiteral("/a.txt"), "a, changed", 10);
    setFork(src + QStringLiteral("/a.txt"), "second fork");
    makeFile(src + QStringLiteral("/c.txt"), "c, new", 11);
    setModified(src, when(12));
    buildSelected();
    ASSERT_EQ(backup->m_aArchiveNames.size(), 2u) << lastStatus().toStdString();
    const QString gzipName = backup->m_aArchiveNames[0];
    const QString zstdName = backup->m_aArchiveNames[1];
    EXPECT_TRUE(gzipName.endsWith(QLatin1String("n.tgz"))) << gzipName.toStdString();
    EXPECT_TRUE(zstdName.endsWith(QLatin1String("n.tar.zst"))) << zstdName.toStdString();
    const QString folder = CPath::deletingLastComponent(newestArchive(*backup));
    EXPECT_TRUE(QFileInfo::exists(CPath::join(folder, QStringLiteral("zf_") + gzipName)));
    EXPECT_TRUE(QFileInfo::exists(CPath::join(folder, QStringLiteral("zf_") + zstdName)));
    const CTreeSnapshot last = snapshotTree(src);

    // The whole chain, oldest first: the newest of every file.
    const QString all = homePath(QStringLiteral("all"));
    restoreSelected(all);
    EXPECT_EQ(diffTrees(last, restoredCopy(all, QStringLiteral("Inc"))), QString());

    // The gzip archive alone, after the backup went to zstd: the first state.
    registry.setCompression4Selected(compressionNone);
    backup->setSelectedArchive(gzipName);
    const QString old = homePath(QStringLiteral("old"));
    restoreSelected(old);
    EXPECT_EQ(diffTrees(first, restoredCopy(old, QStringLiteral("Inc"))), QString());
    for (const QString& name : {gzipName, zstdName}) {
        backup->setSelectedArchive(name);
        backup->refreshFromSelectedArchive();
        ASSERT_TRUE(waitIdle());
        EXPECT_NE(findItem(*backup, QStringLiteral("Inc/a.txt")), nullptr) << name.toStdString();
    }
}

// --- Info files ------------------------------------------------------------------

namespace {

class CompressionInfoFileTest : public TempHome {};

}  // namespace

// Both forms keep the choice; the flag beside it stays what earlier readers
// know ("UseCompression", value 6 of the binary block): on for gzip and zstd.
TEST_F(CompressionInfoFileTest, BothFormsKeepTheMethodAndTheFlagEarlierReadersKnow) {
    for (const char* extension : {"bif", "bifx"}) {
        for (CBCompressionType compression : {compressionNone, compressionGzip, compressionZstd}) {
            SCOPED_TRACE(std::string(extension) + " " + CArchiveCompression::keyword(compression).data());
            CObjPointer<CBackup> b(new CBackup(QStringLiteral("Docs")));
            b->setCompressionType(compression);
            const QString path = homePath(QStringLiteral("Docs.%1").arg(QLatin1String(extension)));
            ASSERT_TRUE(b->saveTo(path));
            CObjPointer<CBackup> copy(new CBackup(QStringLiteral("x")));
            copy->setCompressionType(compressionNone == compression ? compressionZstd : compressionNone);
            ASSERT_TRUE(b->isBinaryInfoPath(path) ? copy->loadFromBinaryFile(path, false) : copy->loadDefinition(path));
            EXPECT_EQ(copy->compressionType(), compression);

            bool flag = false;
            if (b->isBinaryInfoPath(path)) {
                // Block 1 as every reader reads it, up to value 6.
                CUDArch ar(QFile::encodeName(path).constData(), CUDArch::modeRead);
                CBackupFileHeader header;
                ASSERT_TRUE(header.load(ar));
                ASSERT_TRUE(ar.BeginBlock(1));
                QString text;
                qint32 number = 0;
                ar >> text >> number >> text >> text >> number >> flag;
            } else {
                QVariant root;
                ASSERT_TRUE(CPropertyList::readFile(path, root));
                const QVariantMap dict = root.toMap();
                const QVariantMap options = dict.value(QStringLiteral("Options")).toMap();
                flag = options.value(QStringLiteral("UseCompression")).toBool();
                EXPECT_EQ(options.value(QStringLiteral("CompressionMethod")).toInt(), int(compression));
            }
            EXPECT_EQ(flag, compression != compressionNone);
        }
    }
}

// Files of earlier versions have the flag alone: gzip when on, none when
// off. A method this version does not know leaves the flag's meaning.
TEST_F(CompressionInfoFileTest, FilesWithoutTheMethodLoadAsGzipOrNone) {
    struct Case {
        bool flag;
        std::optional<qint64> method;
        CBCompressionType expected;
    };
    const Case cases[] = {{true, std::nullopt, compressionGzip},
                          {false, std::nullopt, compressionNone},
                          {true, 2, compressionZstd},
                          {true, 9, compressionGzip},
                          {false, 9, compressionNone}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.flag) + " " + std::to_string(c.method.value_or(-1)));
        // XML.
        QVariantMap options{{QStringLiteral("UseCompression"), c.flag},
                            {QStringLiteral("BackupMethod"), qint64(0)},
                            {QStringLiteral("BackupSizeLimit"), QVariant::fromValue<quint64>(0)}};
        if (c.method)
            options.insert(QStringLiteral("CompressionMethod"), *c.method);
        const QVariantMap dict{{QStringLiteral("Name"), QStringLiteral("Old")}, {QStringLiteral("Options"), options}};
        CObjPointer<CBackup> fromXml(new CBackup(QStringLiteral("x")));
        fromXml->loadFromDict(dict);
        EXPECT_EQ(fromXml->compressionType(), c.expected);
        EXPECT_EQ(fromXml->m_bCompression, c.expected != compressionNone);

        if (c.method)
            continue;
        // Binary, as the earliest writers wrote it: the fifteen values.
        const QString path = homePath(QStringLiteral("Old.bif"));
        {
            CUDArch ar(QFile::encodeName(path).constData(), CUDArch::modeWrite);
            CBackupFileHeader header;
            ASSERT_TRUE(header.save(ar));
            ar.BeginBlock(1);
            ar << QStringLiteral("Old") << qint32(0) << QString() << QStringLiteral("/dest") << qint32(0) << c.flag
               << quint64(0) << quint32(2) << QString() << false << qint32(2) << qint16(18) << qint16(30) << qint16(5)
               << qint16(1) << QDateTime() << QString() << uint32_t(1)
               << QString::fromLatin1(c.flag ? "full20050101120000n.tgz" : "full20050101120000n.tar");
            ar.EndBlock();
            ar.BeginBlock(2);
            ar << uint32_t(0);
            ar.EndBlock();
            ASSERT_TRUE(ar.Close());
        }
        CObjPointer<CBackup> fromBinary(new CBackup(QStringLiteral("x")));
        ASSERT_TRUE(fromBinary->loadFromBinaryFile(path, false));
        EXPECT_EQ(fromBinary->compressionType(), c.expected);
        EXPECT_EQ(fromBinary->m_aArchiveNames.size(), 1u);
    }
}
