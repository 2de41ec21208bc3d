// The seals of a backup's archives in the two forms of the info file, and
// the seal of a file compared with what is on disk.
#include <QFile>
#include <gtest/gtest.h>

#include "TempHome.h"
#include "core/CArchiveSeal.h"
#include "core/CBackup.h"
#include "core/CPropertyList.h"
#include "registry/CBackupContainer.h"

namespace {

// The helpers build a backup with known seals, read an info file of either form and compare the
// seals of two backups one by one.
class SealTest : public TempHome {
protected:
    // The digest is one letter repeated to the full length and belongs to no real file. That is
    // enough for tests that only save and load it.
    static CArchiveSeal seal(const QString& file, quint64 size, char fill) {
        CArchiveSeal s;
        s.m_sFile = file;
        s.m_nSize = size;
        s.m_aDigest = QByteArray(CArchiveSeal::kDigestBytes, fill);
        return s;
    }
    static CObjPointer<CBackup> sealedBackup() {
        // Two archives are added but only the first gets seals, so a load must also keep the
        // absence of seals for the second.
        CObjPointer<CBackup> b(new CBackup(QStringLiteral("Sealed")));
        b->addArchName(QStringLiteral("full20050301123456n.tar"));
        b->addArchName(QStringLiteral("incr20050302123456n.tgz"));
        // One entry covers what belongs to one archive: its first volume, its second volume "n2"
        // and the "zf_" companion. The entry's key is the name of the first volume.
        CArchiveSeals volumes;
        volumes.m_nMembers = 12;
        volumes.m_aFiles = {seal(QStringLiteral("full20050301123456n.tar"), 40960, 'a'),
                            seal(QStringLiteral("full20050301123456n2.tar"), 1024, 'b'),
                            seal(QStringLiteral("zf_full20050301123456n.tar"), 10240, 'c')};
        b->m_aArchiveSeals.insert(QStringLiteral("full20050301123456n.tar"), volumes);
        // The incremental archive was built before seals existed.
        return b;
    }
    // The info file read without the refresh a load does after it.
    static bool loadFile(CBackup& backup, const QString& path) {
        // The path decides the form: the binary file is read by the backup itself, the other one
        // is parsed as XML first and handed over as a dictionary.
        if (CBackup::isBinaryInfoPath(path))
            return backup.loadFromBinaryFile(path, false);
        QVariant root;
        if (!CPropertyList::fromXml(readFile(path), root))
            return false;
        backup.loadFromDict(root.toMap());
        return true;
    }
    static void expectSameSeals(const CBackup& a, const CBackup& b) {
        // The keys are compared first, because value() below would answer a missing key with an
        // empty entry. A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(a.m_aArchiveSeals.keys(), b.m_aArchiveSeals.keys());
        for (auto it = a.m_aArchiveSeals.cbegin(); it != a.m_aArchiveSeals.cend(); ++it) {
            const CArchiveSeals& other = b.m_aArchiveSeals.value(it.key());
            EXPECT_EQ(it->m_nMembers, other.m_nMembers);
            // The sizes must agree before the loop uses one index for both lists.
            ASSERT_EQ(it->m_aFiles.size(), other.m_aFiles.size());
            for (qsizetype i = 0; i < it->m_aFiles.size(); ++i) {
                EXPECT_EQ(it->m_aFiles[i].m_sFile, other.m_aFiles[i].m_sFile);
                EXPECT_EQ(it->m_aFiles[i].m_nSize, other.m_aFiles[i].m_nSize);
                EXPECT_EQ(it->m_aFiles[i].m_aDigest, other.m_aFiles[i].m_aDigest);
            }
        }
    }
};

TEST_F(SealTest, BothFormsOfTheInfoFileKeepTheSeals) {
    for (const char* extension : {".bif", ".bifx"}) {
        SCOPED_TRACE(extension);
        const CObjPointer<CBackup> written = sealedBackup();
        const QString path = homePath(QStringLiteral("Sealed") + QLatin1String(extension));
        ASSERT_TRUE(written->saveTo(path));
        // The backup starts without a name or archives, so the seals found later come from the
        // file.
        CObjPointer<CBackup> loaded(new CBackup(QString()));
        ASSERT_TRUE(loadFile(*loaded, path));
        expectSameSeals(*written, *loaded);
    }
}

TEST_F(SealTest, AnInfoFileWithoutSealsLoadsAsBefore) {
    // A backup without seals writes the blocks and keys of the versions
    // before seals, byte for byte; loading them gives no seals.
    for (const char* extension : {".bif", ".bifx"}) {
        SCOPED_TRACE(extension);
        CObjPointer<CBackup> plain(new CBackup(QStringLiteral("Plain")));
        plain->addArchName(QStringLiteral("full20050301123456n.tar"));
        const QString path = homePath(QStringLiteral("Plain") + QLatin1String(extension));
        ASSERT_TRUE(plain->saveTo(path));
        // The raw bytes are searched, which works for the binary and the XML form alike.
        EXPECT_FALSE(readFile(path).contains("ArchiveSeals"));
        CObjPointer<CBackup> loaded(new CBackup(QString()));
        ASSERT_TRUE(loadFile(*loaded, path));
        EXPECT_EQ(loaded->m_aArchiveNames.size(), 1u);
        EXPECT_TRUE(loaded->m_aArchiveSeals.isEmpty());
    }
}

TEST_F(SealTest, ASealTellsEachKindOfChange) {
    const QString folder = homePath(QStringLiteral("Out"));
    const QString path = writeFile(QStringLiteral("Out/full20050301123456n.tar"), QByteArray(5000, 'x'));
    // The seal is taken once from the untouched file, and every case below is checked against it.
    const CArchiveSeal sealed = CArchiveSeal::ofFile(path);
    ASSERT_TRUE(sealed.isValid());
    EXPECT_EQ(sealed.m_nSize, 5000u);
    struct Case {
        const char* what;
        QByteArray bytes;  // empty: removed
        CArchiveSeal::Check expected;
    };
    // One byte in the middle differs and the length stays 5000, so only the digest can tell. The
    // truncated file differs in both, and the size is what gets reported.
    QByteArray flipped(5000, 'x');
    flipped[2500] = 'y';
    const Case cases[] = {
        {"unchanged", QByteArray(5000, 'x'), CArchiveSeal::matches},
        {"a byte changed", flipped, CArchiveSeal::wrongDigest},
        {"truncated", QByteArray(4000, 'x'), CArchiveSeal::wrongSize},
        {"removed", QByteArray(), CArchiveSeal::missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The file is removed before each case, so empty bytes leave it missing. A file of length
        // zero therefore cannot be a case in this table.
        QFile::remove(path);
        if (!c.bytes.isEmpty())
            writeFile(QStringLiteral("Out/full20050301123456n.tar"), c.bytes);
        // The check gets only the folder, so the file's name must come from the seal.
        EXPECT_EQ(sealed.check(folder), c.expected);
    }
}

}  // namespace
