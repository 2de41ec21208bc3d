// The archive set: archive names, the sorted list, the list rebuilt from a
// backup's folder, and retention on real files.
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <unistd.h>

#include "TempHome.h"
#include "core/CBackup.h"
#include "engine/IBackup.h"
#include "platform/CPath.h"

namespace {

// Checks which names count as archives, how the sorted list takes and drops them, and which files
// leave the backup's folder as a result. Each test gets a backup named Docs whose folder is
// Location/Docs in a temporary home; touch() puts files there, and present() and names() compare
// the folder with the list afterwards. Adding a name by pattern or scanning the folder can retire
// an older full archive, so both may delete files. The last tests follow a build's archive from
// its temporary name through commit to the saved info files, and the cleanup after killed builds.
class ArchiveSetTest : public TempHome {
protected:
    void SetUp() override {
        TempHome::SetUp();
        m_backup = new CBackup(QStringLiteral("Docs"));
        m_backup->setDestPath(homePath(QStringLiteral("Location")));
        m_folder = homePath(QStringLiteral("Location/Docs"));
        // The folder is made here by hand because a backup creates it only when asked to, as the
        // test of the new archive path shows.
        QDir().mkpath(m_folder);
    }
    void TearDown() override {
        // The backup is let go before the base class ends the temporary home that its location
        // points into.
        m_backup.reset();
        TempHome::TearDown();
    }

    void touch(const QString& name) const { writeFile(QStringLiteral("Location/Docs/") + name, "x"); }
    bool present(const QString& name) const { return QFileInfo::exists(CPath::join(m_folder, name)); }
    QStringList names() const {
        QStringList list;
        for (const QString& name : m_backup->m_aArchiveNames)
            list.append(name);
        return list;
    }

    CObjPointer<CBackup> m_backup;
    QString m_folder;
};

// The incremental archive is dated between the two full ones, so the tests can see that retiring
// the old full archive leaves an incremental made after it alone.
const QString kOldFull = QStringLiteral("full20050101120000n.tgz");
const QString kIncr = QStringLiteral("incr20050102120000n.tgz");
const QString kNewFull = QStringLiteral("full20050103120000n.tgz");

}  // namespace

TEST_F(ArchiveSetTest, NamesByMethodAndLocalTime) {
    // Single-digit month, day, hour, minute and second show the padding: the stamp has to be
    // 20050301090507, always 14 digits.
    const QDateTime when(QDate(2005, 3, 1), QTime(9, 5, 7));  // local time
    struct Case {
        CBMethodType method;
        CBCompressionType compression;
        const char* name;  // nullptr: none
    };
    const Case cases[] = {
        {methodVersions, compressionNone, "vers20050301090507n.tar"},
        {methodFull, compressionGzip, "full20050301090507n.tgz"},
        {methodIncremental, compressionGzip, "incr20050301090507n.tgz"},
        {methodFull, compressionNone, "full20050301090507n.tar"},
        {methodFull, compressionZstd, "full20050301090507n.tar.zst"},
        {methodIncremental, compressionZstd, "incr20050301090507n.tar.zst"},
        {CBMethodType(7), compressionGzip, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "unknown method");
        const QString name = CBackup::makeArchiveName(c.method, c.compression, when);
        // For the unknown method 7 the expected name is an empty string, so no archive name is
        // made up for it.
        EXPECT_EQ(name, c.name ? QString::fromUtf8(c.name) : QString());
        if (c.name) {
            // Names that are made must also be recognised, or the backup would not list its own
            // archives.
            EXPECT_TRUE(CBackup::isArchiveFileName(name));
        }
    }

    m_backup->m_nMethod = methodIncremental;
    m_backup->m_bCompression = false;
    const QString now = m_backup->getNewArchiveName();
    // The stamp is the current time, so just the two ends of the name can be compared.
    EXPECT_TRUE(now.startsWith(QLatin1String("incr")) && now.endsWith(QLatin1String("n.tar"))) << now.toStdString();
    EXPECT_TRUE(CBackup::isArchiveFileName(now));
    // With false the path is worked out without asking for the folder to be created; here SetUp
    // has already made it.
    const QString path = m_backup->getAbsoluteNewArchiveName(false);
    EXPECT_EQ(CPath::deletingLastComponent(path), m_folder);
}

TEST_F(ArchiveSetTest, NewArchivePathCreatesTheBackupFolder) {
    m_backup->setDestPath(homePath(QStringLiteral("Elsewhere")));
    // Only the location itself is created. The Docs folder below it must come from the call with
    // true.
    QDir().mkpath(homePath(QStringLiteral("Elsewhere")));
    const QString path = m_backup->getAbsoluteNewArchiveName(true);
    EXPECT_EQ(CPath::deletingLastComponent(path), homePath(QStringLiteral("Elsewhere/Docs")));
    EXPECT_TRUE(QFileInfo(homePath(QStringLiteral("Elsewhere/Docs"))).isDir());
}

TEST_F(ArchiveSetTest, OnlyTheFullFormIsAnArchiveName) {
    struct Case {
        const char* name;
        bool archive;
    };
    // An archive name is full, incr or vers in lower case, 14 digits, a lower-case n, and then
    // .tgz, .tar or .tar.zst with nothing after it. Volumes and zf_ companions belong to an
    // archive but are not archive names themselves. In full2005010112000xn.tgz an x stands in for
    // the last digit, so the right length is not enough.
    const Case cases[] = {
        {"full20050101120000n.tgz", true},      {"incr20050101120000n.tar", true},
        {"vers20050101120000n.tgz", true},      {"fun.tar", false},
        {"full-backup-notes.txt", false},       {"full20050101120000n.tgz.keep", false},
        {"full20050101120000n2.tgz", false},  // a later volume
        {"zf_full20050101120000n.tgz", false},  {"INCR20050102120000n.tgz", false},
        {"Full20050101120000n.tgz", false},     {"full2005010112000n.tgz", false},  // 13 digits
        {"full2005010112000xn.tgz", false},     {"full20050101120000N.tgz", false},
        {"full20050101120000n.zip", false},     {"fullyfinished0000n.tar", false},
        {"incr20050101120000n.tar.zst", true},  {"full20050101120000n2.tar.zst", false},
        {"full20050101120000n.zst", false},     {"full20050101120000n.tar.ZST", false},
        {"full20050101120000n.tgz.zst", false}, {"zf_full20050101120000n.tar.zst", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CBackup::isArchiveFileName(QString::fromUtf8(c.name)), c.archive);
    }
}

TEST_F(ArchiveSetTest, ListIsSortedWithoutCaseDuplicates) {
    m_backup->addArchName(QStringLiteral("vers20050101120000n.tar"));
    m_backup->addArchName(kIncr);
    m_backup->addArchName(QStringLiteral("full20050101120000n.tar"));
    m_backup->addArchName(QStringLiteral("INCR20050102120000n.tgz"));  // equal ignoring case: refused
    // The names were added in the order vers, full, incr, so this order comes from the list. The
    // first spelling of the incremental name stays when the upper-case one is refused.
    EXPECT_EQ(names(), (QStringList{QStringLiteral("full20050101120000n.tar"), kIncr,
                                    QStringLiteral("vers20050101120000n.tar")}));
    // This name has its own date and so is no duplicate; it is refused for its capital letter
    // alone, and the count stays at 3.
    m_backup->addArchNameWithPattern(QStringLiteral("INCR20050105120000n.tgz"));  // first letter compared exactly
    EXPECT_EQ(names().size(), 3);
    // Removal ignores case throughout the name, including the n and the extension.
    m_backup->removeArchName(QStringLiteral("Incr20050102120000N.TGZ"));
    EXPECT_EQ(names().size(), 2);
    m_backup->removeAllArchNames();
    EXPECT_TRUE(names().isEmpty());
}

TEST_F(ArchiveSetTest, RetentionKeepsOnlyTheNewestFullArchive) {
    // An archive takes its later volumes, numbers of two digits included, and the zf_ companions
    // with it when it is retired.
    const QStringList retired{kOldFull, QStringLiteral("full20050101120000n2.tgz"),
                              QStringLiteral("full20050101120000n12.tgz"), QStringLiteral("zf_full20050101120000n.tgz"),
                              QStringLiteral("zf_full20050101120000n2.tgz")};
    // Files that only look alike: a user's own, and names that merely
    // begin with an archive's letters.
    const QStringList kept{kIncr,
                           kNewFull,
                           QStringLiteral("fun.tar"),
                           QStringLiteral("full-backup-notes.txt"),
                           QStringLiteral("full20050101120000n.tgz.keep"),
                           QStringLiteral("full20050101120000n-notes.txt"),
                           QStringLiteral("zf_full20050101120000n.tgz.old"),
                           QStringLiteral("full20050101120000"),
                           QStringLiteral("Docs.bif")};
    for (const QString& name : retired + kept)
        touch(name);

    // The same retention has to work on both kinds of volume. The disc writer, which deletes
    // nothing, has its own test.
    for (CBDeviceType device : {devLocalVolume, devStartupVolume}) {
        SCOPED_TRACE(int(device));
        m_backup->setLocationDevice(QStringLiteral("Disk"), device);
        // Empties the list but leaves the files: the newest full archive is not written again for
        // the second round, yet must still be present at its end.
        m_backup->removeAllArchNames();
        // Selects the archive that is about to be retired, so that a selection left pointing at a
        // deleted file would show.
        m_backup->setSelectedArchive(kOldFull);
        m_backup->addArchNameWithPattern(kOldFull);
        m_backup->addArchNameWithPattern(kIncr);
        m_backup->addArchNameWithPattern(QStringLiteral("fun.tar"));
        // The third name, fun.tar, is not in the archive form and never reaches the list.
        EXPECT_EQ(names(), (QStringList{kOldFull, kIncr}));
        m_backup->addArchNameWithPattern(kNewFull);

        // The new full archive has replaced the old one, and the incremental stays although it is
        // older than the new one.
        EXPECT_EQ(names(), (QStringList{kNewFull, kIncr}));
        EXPECT_TRUE(m_backup->m_sSelectedArchive.isNull()) << "the selected archive was retired";
        for (const QString& name : retired)
            EXPECT_FALSE(present(name)) << name.toStdString();
        for (const QString& name : kept)
            EXPECT_TRUE(present(name)) << name.toStdString();
        // Puts the deleted files back so that the second device starts from the same folder.
        for (const QString& name : retired)
            touch(name);
    }
}

// A backup switched from gzip to zstd: its next full archive retires the
// gzip one (and its companion), and a later one the zstd one; user files
// that only begin alike stay.
TEST_F(ArchiveSetTest, RetentionAcrossCompressions) {
    const QString zstdFull = QStringLiteral("full20050102120000n.tar.zst");
    // Both names go on after a complete archive name, .tar.zst or .tar, so a match on the
    // beginning alone would delete them.
    const QStringList kept{QStringLiteral("full20050102120000n.tar.zst.keep"),
                           QStringLiteral("full20050102120000n.tar.keep")};
    for (const QString& name : QStringList{kOldFull, QStringLiteral("zf_full20050101120000n.tgz"), zstdFull,
                                           QStringLiteral("zf_full20050102120000n.tar.zst")} +
                                   kept)
        touch(name);
    m_backup->setLocationDevice(QStringLiteral("Disk"), devLocalVolume);
    m_backup->addArchNameWithPattern(kOldFull);
    m_backup->addArchNameWithPattern(zstdFull);
    // Retention looks at the kind of archive and not at its compression: the zstd archive of 2
    // January replaces the gzip one of 1 January.
    EXPECT_EQ(names(), QStringList{zstdFull});
    EXPECT_FALSE(present(kOldFull));
    EXPECT_FALSE(present(QStringLiteral("zf_full20050101120000n.tgz")));
    m_backup->addArchNameWithPattern(kNewFull);
    EXPECT_EQ(names(), QStringList{kNewFull});
    EXPECT_FALSE(present(zstdFull));
    // The companion carries the full .tar.zst extension too and has to go with its archive.
    EXPECT_FALSE(present(QStringLiteral("zf_full20050102120000n.tar.zst")));
    for (const QString& name : kept)
        EXPECT_TRUE(present(name)) << name.toStdString();
}

TEST_F(ArchiveSetTest, DiscBackupDeletesNothing) {
    for (const QString& name : {kOldFull, kIncr, kNewFull, QStringLiteral("zf_full20050101120000n.tgz")})
        touch(name);
    m_backup->setLocationDevice(QStringLiteral("Writer"), devDiscWriter);
    m_backup->setSelectedArchive(kOldFull);
    for (const QString& name : {kOldFull, kIncr, kNewFull})
        m_backup->addArchNameWithPattern(name);
    // Both full archives stay listed, sorted by name and not by the order in which they were
    // added.
    EXPECT_EQ(names(), (QStringList{kOldFull, kNewFull, kIncr}));
    // As nothing is retired, the selection is kept as well.
    EXPECT_EQ(m_backup->m_sSelectedArchive, kOldFull);
    EXPECT_TRUE(present(kOldFull));
    EXPECT_TRUE(present(QStringLiteral("zf_full20050101120000n.tgz")));
}

TEST_F(ArchiveSetTest, BackupWithoutLocationTouchesNoFolder) {
    // Without a location the folder would be "Docs" relative to the working
    // folder, which belongs to somebody else.
    const QString saved = QDir::currentPath();
    // Makes the temporary home the working folder, so that a relative Docs would lead straight to
    // the file written next.
    ASSERT_TRUE(QDir::setCurrent(homePath()));
    writeFile(QStringLiteral("Docs/") + kOldFull, "x");
    m_backup->setDestPath(QString());
    for (const QString& name : {kOldFull, kNewFull})
        m_backup->addArchNameWithPattern(name);
    m_backup->fillArchivesArray();
    // The working folder goes back before the checks and before TearDown, so the process does not
    // stay in a folder that is about to go.
    QDir::setCurrent(saved);
    EXPECT_TRUE(QFileInfo::exists(homePath(QStringLiteral("Docs/")) + kOldFull));
    // With no folder to act on, the older full archive is not retired from the list either.
    EXPECT_EQ(names(), (QStringList{kOldFull, kNewFull}));
}

TEST_F(ArchiveSetTest, FolderScanListsArchivesOnly) {
    // Two of these are archives, the incremental and the versions one. The companion, the volume
    // numbered 2, the info file and the notes must be passed over.
    for (const char* name : {"zf_full20050103120000n.tgz", "Docs.bif", ".DS_Store", "incr20050104120000n.tar",
                             "vers20050105120000n.tgz", "full20050103120000n2.tgz", "notes.txt"})
        touch(QString::fromUtf8(name));
    touch(kNewFull);
    // This archive has no file in the folder, yet a scan only adds and so must leave it listed.
    m_backup->addArchName(QStringLiteral("incr20040101000000n.tar"));  // the list is not emptied first
    m_backup->fillArchivesArray();
    EXPECT_EQ(names(),
              (QStringList{kNewFull, QStringLiteral("incr20040101000000n.tar"),
                           QStringLiteral("incr20050104120000n.tar"), QStringLiteral("vers20050105120000n.tgz")}));

    // A second full archive found in the folder retires the first.
    touch(QStringLiteral("full20060101000000n.tgz"));
    // The scan adds what it finds under the same retention rule, so it can delete files: the full
    // archive of 2005 goes with its volume and companion once that of 2006 is found.
    m_backup->fillArchivesArray();
    EXPECT_FALSE(present(kNewFull));
    EXPECT_FALSE(present(QStringLiteral("full20050103120000n2.tgz")));
    EXPECT_FALSE(present(QStringLiteral("zf_full20050103120000n.tgz")));
    EXPECT_TRUE(names().contains(QStringLiteral("full20060101000000n.tgz")));
    EXPECT_FALSE(names().contains(kNewFull));
}

TEST_F(ArchiveSetTest, PrefixDeletionTakesOneArchiveWithItsVolumes) {
    for (const char* name : {"full20050101120000n.tar", "full20050101120000n3.tar", "full20050101120000n.tar.keep",
                             "full20050101120000nx.tar", "full20050101120000"})
        touch(QString::fromUtf8(name));
    // A folder whose name fits a volume of this archive, to tell matching by name from matching by
    // kind.
    QDir().mkpath(CPath::join(m_folder, QStringLiteral("full20050101120000n4.tar")));
    // The prefix has to be followed by an optional volume number and an archive extension. So
    // n.tar and n3.tar go, while n.tar.keep, nx.tar and the name without the n stay.
    CBackup::deleteFilesWithPrefix(m_folder, QStringLiteral("full20050101120000n"));
    EXPECT_FALSE(present(QStringLiteral("full20050101120000n.tar")));
    EXPECT_FALSE(present(QStringLiteral("full20050101120000n3.tar")));
    EXPECT_TRUE(present(QStringLiteral("full20050101120000n.tar.keep")));
    EXPECT_TRUE(present(QStringLiteral("full20050101120000nx.tar")));
    EXPECT_TRUE(present(QStringLiteral("full20050101120000")));
    EXPECT_TRUE(present(QStringLiteral("full20050101120000n4.tar"))) << "folders are never deleted";
    // A zstd archive by its base name; the plain archive of that base too.
    for (const char* name : {"full20050202120000n.tar.zst", "full20050202120000n.tar", "full20050202120000n.zst"})
        touch(QString::fromUtf8(name));
    // The base name is what remains without .tar.zst, here full20050202120000n, and the plain .tar
    // of that base goes too. A bare .zst is not an archive extension, so that file stays.
    CBackup::deleteArchiveFiles(CPath::join(m_folder, QStringLiteral("full20050202120000n.tar.zst")));
    EXPECT_FALSE(present(QStringLiteral("full20050202120000n.tar.zst")));
    EXPECT_FALSE(present(QStringLiteral("full20050202120000n.tar")));
    EXPECT_TRUE(present(QStringLiteral("full20050202120000n.zst")));
    // An empty prefix or folder deletes nothing.
    CBackup::deleteFilesWithPrefix(m_folder, QString());
    CBackup::deleteFilesWithPrefix(QString(), QStringLiteral("full"));
    EXPECT_TRUE(present(QStringLiteral("full20050101120000n.tar.keep")));
}

// A build's archive, every volume of it, is written under a temporary name:
// tar numbers the volumes from it as from the archive's own name, and the
// end of the build gives every volume its own name.
TEST_F(ArchiveSetTest, TemporaryNamesNumberVolumesAndTakeTheArchivesNameWhenWhole) {
    const QString archive = CPath::join(m_folder, QStringLiteral("full20050101120000n.tar"));
    const QString temporary = CBackup::temporaryArchivePath(archive);
    // The process id in the name is what lets a later build tell leftovers from the files of a
    // program still at work.
    EXPECT_EQ(CPath::lastComponent(temporary), QStringLiteral(".vk-build-%1-full20050101120000n.tar").arg(::getpid()));
    EXPECT_EQ(CBackup::finalArchivePath(temporary), archive);
    // A path that is not temporary comes back unchanged, so callers need not check first.
    EXPECT_EQ(CBackup::finalArchivePath(archive), archive);
    QString volume = temporary;
    ASSERT_TRUE(IBackup::adjustFileNameToVolumeNumber(volume, 2));
    // The volume number goes in after the n, and taking off the temporary prefix leaves it in
    // place: n.tar becomes n2.tar.
    EXPECT_EQ(CBackup::finalArchivePath(volume), CPath::join(m_folder, QStringLiteral("full20050101120000n2.tar")));
    // A folder scan during the build therefore does not list the unfinished archive.
    EXPECT_FALSE(CBackup::isArchiveFileName(CPath::lastComponent(temporary)));

    for (const QString& name : {CPath::lastComponent(temporary), CPath::lastComponent(volume)})
        touch(name);
    // Only the first volume's path is passed; the commit has to find volume 2 by itself and rename
    // it as well.
    ASSERT_TRUE(m_backup->commitNewArchive(temporary, archive));
    EXPECT_TRUE(present(QStringLiteral("full20050101120000n.tar")));
    EXPECT_TRUE(present(QStringLiteral("full20050101120000n2.tar")));
    // Nothing under the temporary name but the note, until it is recorded.
    EXPECT_EQ(QDir(m_folder).entryList({QStringLiteral(".vk-build-*")}, QDir::Files | QDir::Hidden),
              QStringList{CPath::lastComponent(temporary) + QStringLiteral(".recording")});
    // The note goes only after the info files are saved. Until then it marks an archive that has
    // its final name but may not be recorded yet.
    m_backup->afterInfoFilesSaved();
    EXPECT_TRUE(QDir(m_folder).entryList({QStringLiteral(".vk-build-*")}, QDir::Files | QDir::Hidden).isEmpty());

    // A zstd archive (never in volumes) takes its name the same way.
    const QString zstd = CPath::join(m_folder, QStringLiteral("full20050103120000n.tar.zst"));
    const QString zstdTemporary = CBackup::temporaryArchivePath(zstd);
    touch(CPath::lastComponent(zstdTemporary));
    ASSERT_TRUE(m_backup->commitNewArchive(zstdTemporary, zstd));
    EXPECT_TRUE(present(CPath::lastComponent(zstd)));
    EXPECT_FALSE(present(CPath::lastComponent(zstdTemporary)));
    m_backup->afterInfoFilesSaved();
}

// What killed builds left: temporary archives and the staging folder go; an
// archive that took its name but was never recorded goes with its volumes
// and companion; a recorded one stays; a note of a program that still runs
// is left to it.
TEST_F(ArchiveSetTest, TheNextBuildRemovesWhatKilledBuildsLeft) {
    const QString recorded = QStringLiteral("full20050101120000n.tgz");
    const QString unrecorded = QStringLiteral("full20050102120000n.tgz");
    const QString running = QStringLiteral("vers20050103120000n.tgz");
    // Process 1 (init) always runs; no process has an id that large.
    const QString gone = QStringLiteral(".vk-build-999999999-");
    // The note names process 1, so its archive stays although it is not in the backup's list.
    const QString kept = QStringLiteral(".vk-build-1-") + running + QStringLiteral(".recording");
    // Each leftover has its own case: a note for a listed archive, a note for an unlisted one with
    // a volume and a companion, a temporary archive without a note, a note of a running process,
    // and a staging folder with a file two levels down.
    const QStringList files{recorded,
                            unrecorded,
                            QStringLiteral("full20050102120000n2.tgz"),
                            QStringLiteral("zf_full20050102120000n.tgz"),
                            running,
                            gone + recorded + QStringLiteral(".recording"),
                            gone + unrecorded + QStringLiteral(".recording"),
                            gone + QStringLiteral("incr20050104120000n.tgz"),
                            kept,
                            QStringLiteral(".rsrcFrk/a/fork")};
    for (const QString& name : files)
        touch(name);
    // This entry is the only difference between the two archives that have a note from a process
    // that is gone: the listed one stays, the other is removed.
    m_backup->addArchName(recorded);
    m_backup->removeLeftoversOfKilledBuilds();
    // Hidden files and folders are included, so a leftover note or staging folder would show. The
    // note of the listed archive is gone too, its work being done.
    EXPECT_EQ(QDir(m_folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{kept, recorded, running}));
}
