// Extended attributes and file systems that cannot hold them: a FAT image
// mounted with fusefat in a private mount namespace (root, /dev/fuse,
// fusefat and mkfs.fat needed). A restore there gives the files back and
// ends "with warnings or errors", the session log naming each attribute
// that could not be set; a build of files that lie there succeeds, as they
// have no attributes to lose.
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <sys/xattr.h>
#include <unistd.h>

#include "KastellTestBase.h"

namespace {

class KastellAttributesTest : public KastellTestBase {};

TEST_F(KastellAttributesTest, ARestoreOntoAFileSystemWithoutAttributesNamesWhatItCouldNotSet) {
    const QString fusefat = fusefatTool();
    const QString setfacl = QStandardPaths::findExecutable(QStringLiteral("setfacl"));
    if (fusefat.isEmpty() || setfacl.isEmpty())
        GTEST_SKIP() << "needs root, /dev/fuse, fusefat, mkfs.fat and setfacl";

    const QString name = newBackup();
    const QByteArray tagged = QFile::encodeName(homePath(QStringLiteral("Data/Tree/a.txt")));
    ASSERT_EQ(::setxattr(tagged.constData(), "user.xdg.tags", "red,work", 8, 0), 0);
    ASSERT_EQ(::setxattr(tagged.constData(), "user.xdg.comment", "for the meeting", 15, 0), 0);
    QProcess acl;
    acl.start(setfacl, {QStringLiteral("-m"), QStringLiteral("u:65534:rw"), QFile::decodeName(tagged)});
    ASSERT_TRUE(acl.waitForFinished(30000));
    ASSERT_EQ(acl.exitCode(), 0);
    const Run built = kastell({QStringLiteral("build"), name});
    ASSERT_EQ(built.rc, 0) << built.err.toStdString();

    const QString image = homePath(QStringLiteral("fat.img"));
    const QString mount = homePath(QStringLiteral("Stick"));
    ASSERT_TRUE(QDir().mkpath(mount));
    QString why;
    ASSERT_TRUE(makeFatImage(image, QStringLiteral("STICK"), &why)) << why.toStdString();

    // The restore into a folder on the stick, what arrived there, then a
    // backup of a folder of the stick.
    const QString script = QStringLiteral(
        "set -u\n"
        "\"$1\" -o rw+ \"$2\" \"$3\" >/dev/null 2>&1 || exit 77\n"
        "mkdir \"$3/into\"\n"
        "\"$4\" restore \"$5\" --to \"$3/into\"; echo \"restore $?\"\n"
        "cat \"$3/into/Tree/a.txt\" \"$3/into/Tree/sub/b.txt\"\n"
        "cat \"$HOME/Library/Application Support/Velmora Kastell/Logs\"/* > \"$HOME/restore.log\"\n"
        "mkdir \"$3/Files\" && echo gamma > \"$3/Files/c.txt\"\n"
        "files=$(\"$4\" new \"$3/Files\") && \"$4\" set \"$files\" --dest \"$HOME/Out\" && \"$4\" build \"$files\";"
        " echo \"build $?\"\n"
        "fusermount -u \"$3\" || umount \"$3\"\n");
    const Run sandbox = inMountNamespace(script, {fusefat, image, mount, QStringLiteral(KASTELL), name});
    const QString out = sandbox.out;
    const QString err = sandbox.err;
    if (sandbox.rc == 77)
        GTEST_SKIP() << "fusefat could not mount here: " << err.toStdString();

    // Restored, with warnings (exit status 1), never failed.
    EXPECT_EQ(out.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              (QStringList{QStringLiteral("restore 1"), QStringLiteral("alpha"), QStringLiteral("beta"),
                           QStringLiteral("build 0")}))
        << err.toStdString();
    EXPECT_EQ(err.count(QRegularExpression(QStringLiteral(
                  "Restoration from archive \"full\\d{14}n\\.tgz\" has completed with warnings or errors\\.\\.\\."))),
              1)
        << err.toStdString();
    EXPECT_FALSE(err.contains(QLatin1String("has failed"))) << err.toStdString();

    // The log names each attribute, and the ACL, that the stick refused.
    // (Copied before the next command: a log started in the same second
    // would take the same name.)
    const QString logs = QString::fromUtf8(readFile(homePath(QStringLiteral("restore.log"))));
    for (const char* refused : {"Cannot set 'user.xdg.tags' extended attribute for file 'Tree/a.txt'",
                                "Cannot set 'user.xdg.comment' extended attribute for file 'Tree/a.txt'",
                                "Cannot set POSIX ACLs for file 'Tree/a.txt'"})
        EXPECT_TRUE(logs.contains(QLatin1String(refused))) << refused << "\n" << logs.toStdString();

    // Files of the stick carry no attributes: tar says so for each, and the
    // build still succeeds.
    EXPECT_EQ(err.count(QRegularExpression(
                  QStringLiteral("Building of backup archive \"full\\d{14}n\\.tgz\" has succeeded"))),
              1)
        << err.toStdString();
    EXPECT_FALSE(
        err.contains(QRegularExpression(QStringLiteral("Building of backup archive \"[^\"]*\" has completed"))))
        << err.toStdString();
}

}  // namespace
