// Backups stay as private as the files in them: kastell run by an ordinary
// user (the test drops to uid 65534 when it runs as root) leaves a backup
// that a second ordinary user (uid 65533) can neither read nor list, while
// restores give files the modes plain tar gives them, and the preference
// "PrivateBackups" off leaves everything to the umask.
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <grp.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "KastellTestBase.h"
#include "Unprivileged.h"

namespace {

constexpr uid_t kOwner = 65534;
constexpr uid_t kOther = 65533;

QString octal(int mode) {
    return QStringLiteral("%1").arg(mode, 4, 8, QLatin1Char('0'));
}

class KastellPrivacyTest : public KastellTestBase {
protected:
    void SetUp() override {
        KastellTestBase::SetUp();
        m_bRoot = ::geteuid() == 0;
        // The program must be reachable by the ordinary user wherever the
        // build tree lies: a copy in a folder open to all.
        ASSERT_TRUE(m_bin.isValid());
        ::chmod(QFile::encodeName(m_bin.path()).constData(), 0755);
        m_sKastell = m_bin.path() + QStringLiteral("/kastell");
        ASSERT_TRUE(QFile::copy(QStringLiteral(KASTELL), m_sKastell));
        ::chmod(QFile::encodeName(m_sKastell).constData(), 0755);
    }

    // The home belongs to the ordinary user, as a real one does.
    void handOver() {
        if (!m_bRoot)
            return;
        ::chmod(QFile::encodeName(homePath()).constData(), 0755);
        ::lchown(QFile::encodeName(homePath()).constData(), kOwner, kOwner);
        QDirIterator it(homePath(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            ::lchown(QFile::encodeName(it.next()).constData(), kOwner, kOwner);
    }

    // Runs program as uid (as this process when not root) under mask.
    Run runAs(uid_t uid, mode_t mask, const QString& program, const QStringList& args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), homePath());
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        p.setProcessEnvironment(env);
        const bool drop = m_bRoot;
        p.setChildProcessModifier([uid, mask, drop] {
            ::umask(mask);
            if (drop && (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0))
                ::_exit(125);
        });
        p.start(program, args);
        EXPECT_TRUE(p.waitForStarted());
        p.closeWriteChannel();
        return finish(p);
    }
    Run kastellAs(mode_t mask, const QStringList& args) { return runAs(kOwner, mask, m_sKastell, args); }

    // A new backup of path with its location in ~/Shared; answers its name.
    QString newBackupOf(const QString& path, const QStringList& setOptions = {}) {
        const Run made = kastellAs(022, {QStringLiteral("new"), path});
        EXPECT_EQ(made.rc, 0) << made.err.toStdString();
        const QString name = made.out.trimmed();
        const Run set = kastellAs(022, QStringList{QStringLiteral("set"), name, QStringLiteral("--dest"),
                                                   homePath(QStringLiteral("Shared"))} +
                                           setOptions);
        EXPECT_EQ(set.rc, 0) << set.err.toStdString();
        return name;
    }

    // "name mode" of every entry of the backup's folder, sorted.
    QStringList modesIn(const QString& name) const {
        QStringList modes;
        const QString folder = homePath(QStringLiteral("Shared/") + name);
        for (const QString& entry :
             QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name))
            modes.append(entry + QLatin1Char(' ') + octal(modeOf(folder + QLatin1Char('/') + entry)));
        return modes;
    }

    // The tree the issue starts from: a private folder with a private diary
    // (with a resource fork), beside ordinary files.
    void makePrivateTree() {
        writeFile(QStringLiteral("Private/diary.txt"), "dear diary, my secret\n");
        writeFile(QStringLiteral("Private/letter.txt"), "a letter\n");
        writeFile(QStringLiteral("Private/tool.sh"), "#!/bin/sh\n");
        const QByteArray diary = QFile::encodeName(homePath(QStringLiteral("Private/diary.txt")));
        ASSERT_EQ(::setxattr(diary.constData(), "user.com.apple.ResourceFork", "fork", 4, 0), 0);
        ::chmod(QFile::encodeName(homePath(QStringLiteral("Private"))).constData(), 0700);
        ::chmod(diary.constData(), 0600);
        ::chmod(QFile::encodeName(homePath(QStringLiteral("Private/letter.txt"))).constData(), 0644);
        ::chmod(QFile::encodeName(homePath(QStringLiteral("Private/tool.sh"))).constData(), 0755);
        QDir().mkpath(homePath(QStringLiteral("Shared")));
        ::chmod(QFile::encodeName(homePath(QStringLiteral("Shared"))).constData(), 0755);
    }

    QString archiveOf(const QString& name) const {
        const QStringList files = archiveFiles(name);
        return files.isEmpty() ? QString() : homePath(QStringLiteral("Shared/%1/%2").arg(name, files.first()));
    }
    QStringList archiveFiles(const QString& name) const {
        return QDir(homePath(QStringLiteral("Shared/") + name))
            .entryList({QStringLiteral("full*")}, QDir::Files, QDir::Name);
    }

    bool m_bRoot = false;
    QTemporaryDir m_bin;
    QString m_sKastell;
};

const char kNarrowed[] = "was open to other users and is now private.";

TEST_F(KastellPrivacyTest, AnotherUserCannotReadOrListTheBackup) {
    makePrivateTree();
    writeFile(QStringLiteral("Big/data.bin"), QByteArray(60000, 'x') + QByteArray(30000, 'y'));
    handOver();
    const QString name = newBackupOf(homePath(QStringLiteral("Private")));
    const QString volumes = newBackupOf(
        homePath(QStringLiteral("Big")),
        {QStringLiteral("--compression"), QStringLiteral("off"), QStringLiteral("--size-limit"), QStringLiteral("20")});
    for (const QString& backup : {name, volumes}) {
        const Run built = kastellAs(022, {QStringLiteral("build"), backup});
        ASSERT_EQ(built.rc, 0) << built.err.toStdString();
        EXPECT_FALSE(built.err.contains(QLatin1String(kNarrowed))) << "a new folder is private from the start";
    }

    const QString archive = archiveOf(name);
    ASSERT_FALSE(archive.isEmpty());
    const QString archiveName = QFileInfo(archive).fileName();
    EXPECT_EQ(octal(modeOf(homePath(QStringLiteral("Shared/") + name))), QStringLiteral("0700"));
    EXPECT_EQ(modesIn(name), (QStringList{QStringLiteral("Private.bif 0600"), QStringLiteral("SHA256SUMS 0600"),
                                          archiveName + QStringLiteral(" 0600"),
                                          QStringLiteral("zf_") + archiveName + QStringLiteral(" 0600")}));
    const QStringList volumeModes = modesIn(volumes);
    EXPECT_GE(volumeModes.size(), 5) << volumeModes.join(QLatin1Char(' ')).toStdString();  // info file and 4+ volumes
    for (const QString& entry : volumeModes)
        EXPECT_TRUE(entry.endsWith(QLatin1String(" 0600"))) << entry.toStdString();
    EXPECT_EQ(octal(modeOf(homePath(QStringLiteral("Shared/") + volumes))), QStringLiteral("0700"));
    // The owner reads it all.
    EXPECT_EQ(runAs(kOwner, 022, QStringLiteral("tar"),
                    {QStringLiteral("-xzOf"), archive, QStringLiteral("Private/diary.txt")})
                  .out,
              QStringLiteral("dear diary, my secret\n"));

    if (!m_bRoot)
        GTEST_SKIP() << "a second user needs root";
    struct Attempt {
        QString program;
        QStringList args;
    };
    const QString folder = homePath(QStringLiteral("Shared/") + name);
    const std::vector<Attempt> attempts = {
        {QStringLiteral("tar"), {QStringLiteral("-xzOf"), archive, QStringLiteral("Private/diary.txt")}},
        {QStringLiteral("tar"), {QStringLiteral("-tzf"), archive}},
        {QStringLiteral("ls"), {folder}},
    };
    for (const Attempt& attempt : attempts) {
        const Run other = runAs(kOther, 022, attempt.program, attempt.args);
        EXPECT_NE(other.rc, 0) << attempt.args.join(QLatin1Char(' ')).toStdString();
        EXPECT_FALSE(other.out.contains(QLatin1String("diary"))) << other.out.toStdString();
        EXPECT_TRUE(other.err.contains(QLatin1String("Permission denied"))) << other.err.toStdString();
    }
    // Even with the folder opened again by hand, the archive and the info
    // file stay closed.
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    for (const QString& file : {archive, folder + QStringLiteral("/Private.bif")}) {
        const Run other = runAs(kOther, 022, QStringLiteral("cat"), {file});
        EXPECT_NE(other.rc, 0);
        EXPECT_TRUE(other.out.isEmpty());
    }
}

// A folder left 0755 by an earlier version is 0700 after the next build;
// the status line (and the session log) says so once.
TEST_F(KastellPrivacyTest, AnOpenBackupFolderIsNarrowedAtTheNextBuild) {
    makePrivateTree();
    writeFile(QStringLiteral("Shared/Private/full20200101120000n.tgz"), "an archive of an earlier version");
    ::chmod(QFile::encodeName(homePath(QStringLiteral("Shared/Private"))).constData(), 0755);
    handOver();
    const QString name = newBackupOf(homePath(QStringLiteral("Private")));
    const Run first = kastellAs(022, {QStringLiteral("build"), name});
    ASSERT_EQ(first.rc, 0) << first.err.toStdString();
    EXPECT_EQ(octal(modeOf(homePath(QStringLiteral("Shared/Private")))), QStringLiteral("0700"));
    EXPECT_EQ(first.err.count(QLatin1String(kNarrowed)), 1) << first.err.toStdString();

    nextSecond();
    const Run second = kastellAs(022, {QStringLiteral("build"), name});
    ASSERT_EQ(second.rc, 0) << second.err.toStdString();
    EXPECT_FALSE(second.err.contains(QLatin1String(kNarrowed))) << second.err.toStdString();

    QString logs;
    for (const QString& log : QDir(backupsFolder() + QStringLiteral("/../Logs")).entryList(QDir::Files))
        logs += QString::fromUtf8(readFile(backupsFolder() + QStringLiteral("/../Logs/") + log));
    EXPECT_EQ(logs.count(QLatin1String(kNarrowed)), 1) << logs.toStdString();
}

// Restores keep the user's own umask: restored files get the modes plain
// GNU tar gives the same user under the same umask (0644 and 0755 stay so
// under 022), not the private mask of builds.
TEST_F(KastellPrivacyTest, RestoredFilesGetTheModesTarGivesThem) {
    makePrivateTree();
    writeFile(QStringLiteral("Private/sub/open.txt"), "open\n");
    ::chmod(QFile::encodeName(homePath(QStringLiteral("Private/sub"))).constData(), 0755);
    handOver();
    const QString name = newBackupOf(homePath(QStringLiteral("Private")));
    ASSERT_EQ(kastellAs(022, {QStringLiteral("build"), name}).rc, 0);
    const QString archive = archiveOf(name);
    ASSERT_FALSE(archive.isEmpty());

    const QString byKastell = homePath(QStringLiteral("ByKastell"));
    const QString byTar = homePath(QStringLiteral("ByTar"));
    for (const QString& folder : {byKastell, byTar}) {
        QDir().mkpath(folder);
        ::lchown(QFile::encodeName(folder).constData(), m_bRoot ? kOwner : ::geteuid(), m_bRoot ? kOwner : ::getegid());
    }
    const Run restored = kastellAs(022, {QStringLiteral("restore"), name, QStringLiteral("--to"), byKastell});
    ASSERT_EQ(restored.rc, 0) << restored.err.toStdString();
    ASSERT_EQ(
        runAs(kOwner, 022, QStringLiteral("tar"), {QStringLiteral("-xzf"), archive, QStringLiteral("-C"), byTar}).rc,
        0);

    const QMap<QString, QString> expected = {
        {QStringLiteral("Private"), QStringLiteral("0700")},
        {QStringLiteral("Private/diary.txt"), QStringLiteral("0600")},
        {QStringLiteral("Private/letter.txt"), QStringLiteral("0644")},
        {QStringLiteral("Private/tool.sh"), QStringLiteral("0755")},
        {QStringLiteral("Private/sub"), QStringLiteral("0755")},
        {QStringLiteral("Private/sub/open.txt"), QStringLiteral("0644")},
    };
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        EXPECT_EQ(octal(modeOf(byKastell + QLatin1Char('/') + it.key())), it.value()) << it.key().toStdString();
        EXPECT_EQ(octal(modeOf(byTar + QLatin1Char('/') + it.key())), it.value()) << it.key().toStdString();
    }
    EXPECT_EQ(readFile(byKastell + QStringLiteral("/Private/diary.txt")), QByteArray("dear diary, my secret\n"));
}

// "PrivateBackups" off (for a folder shared with a group on purpose): the
// backup's folder, archives and info file follow the umask as before.
TEST_F(KastellPrivacyTest, WithPrivateBackupsOffModesFollowTheUmask) {
    makePrivateTree();
    handOver();
    EXPECT_TRUE(kastellAs(022, {QStringLiteral("prefs")}).lines().contains(QStringLiteral("PrivateBackups on")));
    ASSERT_EQ(kastellAs(022, {QStringLiteral("prefs"), QStringLiteral("PrivateBackups"), QStringLiteral("off")}).rc, 0);
    EXPECT_EQ(kastellAs(022, {QStringLiteral("prefs"), QStringLiteral("PrivateBackups")}).out, QStringLiteral("off\n"));
    EXPECT_EQ(kastellAs(022, {QStringLiteral("prefs"), QStringLiteral("PrivateBackups"), QStringLiteral("maybe")}).rc,
              2);

    struct Case {
        mode_t mask;
        const char* folder;
        const char* file;
    };
    for (const Case& c : {Case{022, "0755", "0644"}, Case{027, "0750", "0640"}}) {
        SCOPED_TRACE(c.mask);
        const QString name = newBackupOf(homePath(QStringLiteral("Private")));
        nextSecond();
        const Run built = kastellAs(c.mask, {QStringLiteral("build"), name});
        ASSERT_EQ(built.rc, 0) << built.err.toStdString();
        EXPECT_EQ(octal(modeOf(homePath(QStringLiteral("Shared/") + name))), QLatin1String(c.folder));
        const QStringList modes = modesIn(name);
        // The info file, the archive, its resource-fork archive, the checksum file.
        EXPECT_EQ(modes.size(), 4) << modes.join(QLatin1Char(' ')).toStdString();
        for (const QString& entry : modes)
            EXPECT_TRUE(entry.endsWith(QLatin1Char(' ') + QLatin1String(c.file))) << entry.toStdString();
    }
}

// Where the backup's folder cannot be narrowed (here it belongs to another
// user, as on a share that refuses changes of mode), the build goes on
// without a word about modes; the archive is still written 0600.
TEST_F(KastellPrivacyTest, ARefusedChangeOfModeIsNoError) {
    if (!m_bRoot)
        GTEST_SKIP() << "needs root to make a folder of another user";
    makePrivateTree();
    handOver();
    const QString folder = homePath(QStringLiteral("Shared/Private"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ::chmod(QFile::encodeName(folder).constData(), 0777);  // root's, open to all
    const QString name = newBackupOf(homePath(QStringLiteral("Private")));
    const Run built = kastellAs(022, {QStringLiteral("build"), name});
    ASSERT_EQ(built.rc, 0) << built.err.toStdString();
    EXPECT_FALSE(built.err.contains(QLatin1String(kNarrowed))) << built.err.toStdString();
    EXPECT_FALSE(built.err.contains(QLatin1String("ermission"))) << built.err.toStdString();
    EXPECT_FALSE(built.err.contains(QLatin1String("warnings or errors"))) << built.err.toStdString();
    EXPECT_EQ(octal(modeOf(folder)), QStringLiteral("0777"));
    EXPECT_EQ(octal(modeOf(archiveOf(name))), QStringLiteral("0600"));
}

// A location on a file system without Unix modes: a FAT image mounted with
// fusefat in a private mount namespace (root, /dev/fuse, fusefat and
// mkfs.fat needed). chmod fails there; the build succeeds and nothing is
// reported about modes.
TEST_F(KastellPrivacyTest, AFileSystemWithoutModesIsNoError) {
    const QString fusefat = fusefatTool();
    if (fusefat.isEmpty())
        GTEST_SKIP() << "needs root, /dev/fuse, fusefat and mkfs.fat";
    makePrivateTree();
    const QString image = homePath(QStringLiteral("fat.img"));
    const QString mount = homePath(QStringLiteral("Shared"));
    QString why;
    ASSERT_TRUE(makeFatImage(image, QStringLiteral("SHARED"), &why)) << why.toStdString();

    // Made before the mount, so that kastell can be told its location.
    const Run made = kastell({QStringLiteral("new"), homePath(QStringLiteral("Private"))});
    ASSERT_EQ(made.rc, 0);
    const QString name = made.out.trimmed();
    ASSERT_EQ(kastell({QStringLiteral("set"), name, QStringLiteral("--dest"), mount}).rc, 0);

    // Two builds on the mounted image (the second one waits for the next
    // second by itself, archive names going to the second), then what the
    // backup's folder holds and the first member of its archive.
    const QString script = QStringLiteral(
        "set -u\n"
        "\"$1\" -o rw+ \"$2\" \"$3\" >/dev/null 2>&1 || exit 77\n"
        "\"$4\" build \"$5\"; first=$?\n"
        "\"$4\" build \"$5\"; second=$?\n"
        "echo \"rc $first $second\"\n"
        "ls -A \"$3/$5\"\n"
        "tar -tzf \"$(ls \"$3/$5\"/full*n.tgz | head -1)\" | sort | head -1\n"
        "fusermount -u \"$3\" || umount \"$3\"\n");
    const Run sandbox = inMountNamespace(script, {fusefat, image, mount, m_sKastell, name});
    const QString out = sandbox.out;
    const QString err = sandbox.err;
    if (sandbox.rc == 77)
        GTEST_SKIP() << "fusefat could not mount here: " << err.toStdString();
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 4) << out.toStdString() << err.toStdString();
    EXPECT_EQ(lines.at(0), QStringLiteral("rc 0 0")) << err.toStdString();
    // The second full archive retired the first, as anywhere else.
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^full\\d{14}n\\.tgz$"))).size(), 1) << out.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("Private.bif"))) << out.toStdString();
    EXPECT_EQ(lines.last(), QStringLiteral("Private/")) << out.toStdString();
    EXPECT_EQ(
        err.count(QRegularExpression(QStringLiteral("Building of backup archive \"full\\d+n\\.tgz\" has succeeded"))),
        2)
        << err.toStdString();
    EXPECT_FALSE(err.contains(QLatin1String(kNarrowed))) << err.toStdString();
    EXPECT_FALSE(err.contains(QLatin1String("ermission"))) << err.toStdString();
}

}  // namespace

// Under "PrivateBackups" the program's folder is the owner's alone, every
// folder in it 0700 and every file 0600 (the locks and the "saved by"
// notes name the backups), and so is the preferences file; a second user
// can list none of it.
TEST_F(KastellPrivacyTest, TheProgramsFolderIsTheOwnersAlone) {
    makePrivateTree();
    handOver();
    const QString name = newBackupOf(homePath(QStringLiteral("Private")));
    ASSERT_EQ(kastellAs(022, {QStringLiteral("build"), name}).rc, 0);
    ASSERT_EQ(kastellAs(022, {QStringLiteral("prefs"), QStringLiteral("LogDetailsLevel"), QStringLiteral("2")}).rc, 0);

    const QString folder = CBackupContainer::getAppSupportPath();
    QStringList wrong;
    if (octal(modeOf(folder)) != QStringLiteral("0700"))
        wrong.append(folder + QLatin1Char(' ') + octal(modeOf(folder)));
    int files = 0;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString mode = octal(modeOf(path));
        const bool folderEntry = QFileInfo(path).isDir();
        files += folderEntry ? 0 : 1;
        if (mode != (folderEntry ? QStringLiteral("0700") : QStringLiteral("0600")))
            wrong.append(path + QLatin1Char(' ') + mode);
    }
    const QString prefs = homePath(QStringLiteral("Library/Preferences/com.quorvane.VelmoraKastell.plist"));
    if (octal(modeOf(prefs)) != QStringLiteral("0600"))
        wrong.append(prefs + QLatin1Char(' ') + octal(modeOf(prefs)));
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(QLatin1Char('\n')).toStdString();
    EXPECT_GE(files, 4);  // the info file, a log, a lock and its note at least

    if (!m_bRoot)
        GTEST_SKIP() << "a second user needs root";
    for (const QString& path : {folder, folder + QStringLiteral("/Locks"), folder + QStringLiteral("/Backups")}) {
        const Run other = runAs(kOther, 022, QStringLiteral("ls"), {path});
        EXPECT_NE(other.rc, 0) << path.toStdString();
        EXPECT_FALSE(other.out.contains(name, Qt::CaseInsensitive)) << other.out.toStdString();
    }
    EXPECT_NE(runAs(kOther, 022, QStringLiteral("cat"), {prefs}).rc, 0);
}

// A build that could not read a file ends with warnings and names the file
// on the terminal, with tar's reason and the session log's path.
TEST_F(KastellPrivacyTest, TheFilesABuildCouldNotReadAreNamed) {
    makePrivateTree();
    writeFile(QStringLiteral("Private/locked.txt"), "no one reads this\n");
    handOver();
    const QString locked = homePath(QStringLiteral("Private/locked.txt"));
    ::chmod(QFile::encodeName(locked).constData(), 0);
    const QString name = newBackupOf(homePath(QStringLiteral("Private")));
    const Run built = kastellAs(022, {QStringLiteral("build"), name});
    EXPECT_EQ(built.rc, 1) << built.err.toStdString();
    EXPECT_TRUE(built.err.contains(QStringLiteral("tar could not read 1 file of backup \"%1\":").arg(name)))
        << built.err.toStdString();
    EXPECT_TRUE(built.err.contains(locked + QStringLiteral(" (Cannot open: Permission denied)")))
        << built.err.toStdString();
    EXPECT_TRUE(built.err.contains(QStringLiteral("1 file could not be read: ") + locked)) << built.err.toStdString();
    EXPECT_TRUE(built.err.contains(CBackupContainer::getLogsPath() + QStringLiteral("/log")))
        << built.err.toStdString();
}
