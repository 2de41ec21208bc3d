// Extended attributes and ACLs with the real GNU tar: a build keeps the
// files' tags, comments, long values and ACLs (the archive is then in the
// POSIX format that Python's tarfile and bsdtar read), the resource forks
// stay in their own archive, listings read the archive, and restores into a
// folder or to the original places give everything back. With the
// preference "KeepExtendedAttributes" off the archive is what it always was.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "FlowTestSupport.h"
#include "QtPrinters.h"
#include "core/CBackupItem.h"
#include "platform/CPath.h"

namespace {

const char* const kAcl = "system.posix_acl_access";
// The attributes the tests set and compare, the ACL among them.
const char* const kKept[] = {"user.xdg.tags",  "user.xdg.comment", "user.xdg.origin.url",
                             "user.mime_type", "user.vk.long",     "system.posix_acl_access"};

struct Output {
    int rc = -1;
    QString text;  // standard output and standard error together
};

Output run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Output out;
    if (!process.waitForStarted() || !process.waitForFinished(120000))
        return out;
    out.rc = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    out.text = QString::fromUtf8(process.readAll());
    return out;
}

// The kept attributes of one file (absent ones left out).
QMap<QString, QByteArray> keptAttributes(const QString& path) {
    QMap<QString, QByteArray> values;
    for (const char* name : kKept) {
        const QByteArray value = attribute(path, name);
        if (!value.isEmpty())
            values.insert(QString::fromLatin1(name), value);
    }
    return values;
}

// The kept attributes of every file below root, by path relative to it.
using CAttributeSnapshot = QMap<QString, QMap<QString, QByteArray>>;
CAttributeSnapshot attributesBelow(const QString& root) {
    CAttributeSnapshot out;
    const CTreeSnapshot tree = snapshotTree(root);
    for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
        if (it.value().kind == 'l')
            continue;
        const QMap<QString, QByteArray> values = keptAttributes(root + QLatin1Char('/') + QFile::decodeName(it.key()));
        if (!values.isEmpty())
            out.insert(QFile::decodeName(it.key()), values);
    }
    return out;
}

class AttributesTest : public FlowTest {
protected:
    // ~/<base>/Desk: a note with tags, a comment, a 3 000-byte value (ext4
    // holds one block of attributes per file), an ACL, a resource fork and
    // Finder codes; a file of bigSize bytes with its download origin; a
    // file under names too long for a plain tar header, with its type.
    QString makeDesk(const QString& base, qsizetype bigSize) {
        const QString desk = homePath(base + QStringLiteral("/Desk"));
        const QString note = writeFile(base + QStringLiteral("/Desk/meeting note.txt"), "agenda\n");
        EXPECT_TRUE(setAttribute(note, "user.xdg.tags", "red,work"));
        EXPECT_TRUE(setAttribute(note, "user.xdg.comment", "for the meeting"));
        QByteArray longValue;
        while (longValue.size() < 3000)
            longValue.append("0123456789abcdef");
        longValue.truncate(3000);
        EXPECT_TRUE(setAttribute(note, "user.vk.long", longValue));
        setFork(note, "note fork");
        setCodes(note, 0x74747874, 0x54455854);
        const Output acl = run(QStringLiteral("setfacl"), {QStringLiteral("-m"), QStringLiteral("u:65534:rw"), note});
        EXPECT_EQ(acl.rc, 0) << "setfacl (package acl): " << acl.text.toStdString();

        QByteArray big(bigSize, '\0');
        for (qsizetype i = 0; i < big.size(); ++i)
            big[i] = char((i * 7919) >> 5);
        const QString photo = writeFile(base + QStringLiteral("/Desk/photos/big.bin"), big);
        EXPECT_TRUE(setAttribute(photo, "user.xdg.origin.url", "https://example.org/big.bin"));

        const QString longName = base + QStringLiteral("/Desk/") + QString(120, QLatin1Char('f')) + QLatin1Char('/') +
                                 QString(140, QLatin1Char('n')) + QStringLiteral(".pdf");
        EXPECT_TRUE(setAttribute(writeFile(longName, "%PDF"), "user.mime_type", "application/pdf"));
        return desk;
    }

    // Everything below a restored Desk equals the original: contents,
    // dates, forks and codes, and the attributes and ACLs.
    void expectSameDesk(const CTreeSnapshot& tree, const CAttributeSnapshot& attributes, const QString& restored) {
        EXPECT_EQ(diffTrees(tree, snapshotTree(restored)), QString());
        EXPECT_EQ(attributesBelow(restored), attributes);
    }

    bool statusSeen(const QString& text) const { return m_status.statusTexts().contains(text); }
};

TEST_F(AttributesTest, OneVolumeAndVolumesKeepAttributesAndAclsWhereverRestored) {
    struct Case {
        const char* what;
        bool compressed;
        quint64 sizeLimit;  // 1024-byte units; 0 one volume
        qsizetype bigSize;
    };
    for (const Case& c :
         {Case{"one volume, compressed", true, 0, 200000}, Case{"1 MB volumes", false, 1024, 3 * 1024 * 1024}}) {
        SCOPED_TRACE(c.what);
        registry.removeAllBackups();
        m_status.m_aStatus.clear();
        const QString base = QStringLiteral("v%1").arg(c.sizeLimit);
        const QString desk = makeDesk(base, c.bigSize);
        const CTreeSnapshot tree = snapshotTree(desk);
        const CAttributeSnapshot attributes = attributesBelow(desk);
        ASSERT_EQ(attributes.size(), 3);
        ASSERT_EQ(attributes.value(QStringLiteral("meeting note.txt")).size(), 4);

        CObjPointer<CBackup> backup =
            makeBackup(QStringLiteral("D"), homePath(base + QStringLiteral("/dest")), c.compressed);
        backup->m_nSizeLimit = c.sizeLimit;
        backup->addItemFromDisk(desk);
        buildSelected();
        ASSERT_EQ(backup->m_aArchiveNames.size(), 1u);
        const QString archive = newestArchive(*backup);
        const QString name = CPath::lastComponent(archive);
        EXPECT_TRUE(statusSeen(QStringLiteral("Building of backup archive \"%1\" has succeeded").arg(name)))
            << m_status.statusTexts().join(QLatin1Char('\n')).toStdString();
        if (c.sizeLimit != 0) {
            EXPECT_TRUE(QFileInfo::exists(QString(archive).replace(QStringLiteral("n.tar"), QStringLiteral("n3.tar"))));
        }

        // The fork went into its own archive, not into the main one.
        const QString companion = CPath::join(CPath::deletingLastComponent(archive), QStringLiteral("zf_") + name);
        EXPECT_TRUE(QFileInfo::exists(companion));
        EXPECT_TRUE(findItem(*backup, QStringLiteral("Desk/meeting note.txt"))->hasAttr(CBackupItem::attrRsrcFork));

        // The listing of the POSIX-format archive (long names in path
        // records, times with fractions) reads every member.
        const QString longMember = QStringLiteral("Desk/") + QString(120, QLatin1Char('f')) + QLatin1Char('/') +
                                   QString(140, QLatin1Char('n')) + QStringLiteral(".pdf");
        backup->refreshFromSelectedArchive();
        ASSERT_TRUE(waitIdle());
        EXPECT_TRUE(statusSeen(QStringLiteral("Retrieving information from archive \"%1\" has succeeded").arg(name)))
            << m_status.statusTexts().join(QLatin1Char('\n')).toStdString();
        for (const QString& member :
             {QStringLiteral("Desk/meeting note.txt"), QStringLiteral("Desk/photos/big.bin"), longMember}) {
            CBackupItem* item = findItem(*backup, member);
            ASSERT_TRUE(item) << member.toStdString();
            EXPECT_TRUE(item->hasAttr(CBackupItem::attrInArchive)) << member.toStdString();
        }
        EXPECT_EQ(findItem(*backup, QStringLiteral("Desk/photos/big.bin"))->m_nSize, quint64(c.bigSize));

        if (c.sizeLimit == 0) {
            // Other readers: Python's tarfile finds the attributes in the pax
            // headers, and no fork attribute; bsdtar extracts them all.
            const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
            ASSERT_FALSE(python.isEmpty()) << "python3 is not installed";
            const Output pax = run(python, {QStringLiteral("-c"),
                                            QStringLiteral("import sys, tarfile\n"
                                                           "for m in tarfile.open(sys.argv[1]):\n"
                                                           "    for k, v in sorted(m.pax_headers.items()):\n"
                                                           "        if k.startswith('SCHILY.'):\n"
                                                           "            print(m.name, k, len(v))\n"),
                                            archive});
            ASSERT_EQ(pax.rc, 0) << pax.text.toStdString();
            const QStringList lines = pax.text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            for (const char* line : {"Desk/meeting note.txt SCHILY.xattr.user.xdg.tags 8",
                                     "Desk/meeting note.txt SCHILY.xattr.user.xdg.comment 15",
                                     "Desk/meeting note.txt SCHILY.xattr.user.vk.long 3000",
                                     "Desk/photos/big.bin SCHILY.xattr.user.xdg.origin.url 27"})
                EXPECT_TRUE(lines.contains(QString::fromUtf8(line))) << line << "\n" << pax.text.toStdString();
            EXPECT_EQ(lines.filter(QStringLiteral("Desk/meeting note.txt SCHILY.acl.access ")).size(), 1)
                << pax.text.toStdString();
            EXPECT_EQ(lines.filter(longMember + QStringLiteral(" SCHILY.xattr.user.mime_type 15")).size(), 1)
                << pax.text.toStdString();
            EXPECT_TRUE(lines.filter(QStringLiteral("com.apple")).isEmpty()) << pax.text.toStdString();

            const QString bsdtar = QStandardPaths::findExecutable(QStringLiteral("bsdtar"));
            ASSERT_FALSE(bsdtar.isEmpty()) << "bsdtar (package libarchive-tools) is not installed";
            const QString other = homePath(base + QStringLiteral("/bsdtar"));
            ASSERT_TRUE(QDir().mkpath(other));
            const Output extracted =
                run(bsdtar, {QStringLiteral("-x"), QStringLiteral("-p"), QStringLiteral("--xattrs"),
                             QStringLiteral("--acls"), QStringLiteral("-f"), archive, QStringLiteral("-C"), other});
            ASSERT_EQ(extracted.rc, 0) << extracted.text.toStdString();
            EXPECT_EQ(attributesBelow(other + QStringLiteral("/Desk")), attributes);
        }

        // Into a folder: the forks come from their own archive.
        const QString into = homePath(base + QStringLiteral("/into"));
        restoreSelected(into);
        EXPECT_FALSE(m_status.statusTexts()
                         .filter(QRegularExpression(QStringLiteral("^Restored [1-9][0-9]* files? to ~/")))
                         .isEmpty())
            << m_status.statusTexts().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(
            statusSeen(QStringLiteral("Restoration of resource forks from archive \"zf_%1\" has succeeded").arg(name)));
        expectSameDesk(tree, attributes, into + QStringLiteral("/Desk"));

        // To the original places, after the originals are gone.
        removeTree(desk);
        m_pAlerts->planAlertAnswer(0);
        restoreSelected(QString());
        expectSameDesk(tree, attributes, desk);
        EXPECT_EQ(CBackup::m_nTarRunning, 0);
    }
}

// "KeepExtendedAttributes" off: the archive holds no pax header at all (the
// GNU format of old), and a restore gives back contents and forks without
// the attributes.
TEST_F(AttributesTest, WithThePreferenceOffTheArchiveIsAsBefore) {
    registry.m_bKeepExtendedAttributes = false;
    const QString desk = makeDesk(QStringLiteral("off"), 1000);
    CObjPointer<CBackup> backup = makeBackup(QStringLiteral("O"), homePath(QStringLiteral("off/dest")), false);
    backup->addItemFromDisk(desk);
    buildSelected();
    ASSERT_EQ(backup->m_aArchiveNames.size(), 1u);
    const QString archive = newestArchive(*backup);

    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    ASSERT_FALSE(python.isEmpty()) << "python3 is not installed";
    const Output pax = run(python, {QStringLiteral("-c"),
                                    QStringLiteral("import sys, tarfile\n"
                                                   "t = tarfile.open(sys.argv[1])\n"
                                                   "print(len(t.getmembers()), sum(1 for m in t if m.pax_headers))\n"),
                                    archive});
    EXPECT_EQ(pax.text.trimmed(), QStringLiteral("6 0")) << pax.text.toStdString();

    const QString into = homePath(QStringLiteral("off/into"));
    restoreSelected(into);
    const QString note = into + QStringLiteral("/Desk/meeting note.txt");
    EXPECT_EQ(readFile(note), QByteArray("agenda\n"));
    EXPECT_TRUE(keptAttributes(note).isEmpty());
    EXPECT_EQ(attribute(note, "user.com.apple.ResourceFork"), QByteArray("note fork"));
    EXPECT_TRUE(attribute(note, kAcl).isEmpty());
}

}  // namespace
