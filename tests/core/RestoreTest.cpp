// Restoring backups with the real GNU tar through the registry's queue: whole
// trees back into a new folder and to their places of origin, compared byte
// for byte; incremental chains; selections; volumes with a missing volume;
// the warning before files may be replaced; members that would escape.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FlowTestSupport.h"
#include "QtPrinters.h"
#include "core/CBackupItem.h"
#include "engine/IBackup.h"
#include "platform/CPath.h"

namespace {

// The entry a user can choose instead of one archive name. Unlike the name of a full archive,
// which an incremental backup clears from its selection, this text stays selected after the
// restore.
const QString kAllIncremental = QStringLiteral("All incremental archives");

// A file below HOME with a set modification time.
QString makeFile(const QString& path, const QByteArray& bytes, const QDateTime& when) {
    // Parent folders are made on demand, so callers can name a deep path such as
    // src/deep/er/big.bin without preparing it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
    // Closing comes before setting the time: bytes still buffered would be written at close and
    // move the modification time to now.
    file.close();
    setModified(path, when);
    return path;
}

// The tests share one pattern: make files, build through the registry with buildSelected(),
// restore with restoreSelected(), then compare a snapshot of the result and read the recorded
// alerts and status texts. Times come from when() so that a restored file can be told from one
// that merely got the current time.
class RestoreTest : public FlowTest {
protected:
    // Minutes count from 09:00 on 1 June 2023, so when(20) is 09:20. The times are whole seconds
    // and lie in the past, so a time that was not restored shows up as a difference.
    QDateTime when(int minutes) const { return QDateTime(QDate(2023, 6, 1), QTime(9, 0, 0)).addSecs(60 * minutes); }

    // A tree with the names that trouble tar's lists and output, links,
    // empty files and folders, resource forks and Finder codes; the folder
    // times are set last.
    void makeAwkwardTree(const QString& src) {
        // In a list with one name per line, a line break splits a name in two, a leading dash
        // reads as an option, and "*.txt" taken as a pattern would also match "with space.txt".
        // Quotes, backslashes, tabs and the trailing space test the quoting in both directions.
        const QStringList names = {QStringLiteral("with space.txt"), QStringLiteral("quo\"te'd"),
                                   QStringLiteral("back\\slash"),    QStringLiteral("line\nbreak"),
                                   QStringLiteral("-dash"),          QStringLiteral("*.txt"),
                                   QStringLiteral("glob[1]?.txt"),   QStringLiteral("caf\u00e9 \u00fcber \u65e5"),
                                   QStringLiteral("tab\there"),      QStringLiteral("trailing space ")};
        int i = 0;
        for (const QString& name : names) {
            // No two files get the same contents: the name is followed by i * 97 copies of a
            // letter. The first file holds just its 14 name bytes, the second its 8 name bytes and
            // 97 times "b", 105 in all. Contents restored under the wrong name are therefore
            // noticed.
            makeFile(src + QStringLiteral("/sub dir/") + name, name.toUtf8() + QByteArray(i * 97, char('a' + i)),
                     when(i));
            ++i;
        }
        makeFile(src + QStringLiteral("/a.txt"), "alpha\n", when(20));
        makeFile(src + QStringLiteral("/empty"), "", when(21));
        QByteArray big;
        // The pattern repeats after 251 bytes, which does not divide tar's 512-byte blocks, so a
        // lost or shifted block changes the contents. The largest product, 199999 * 7919, still
        // fits a 32-bit int.
        for (int k = 0; k < 200000; ++k)
            big += char((k * 7919) % 251);
        makeFile(src + QStringLiteral("/deep/er/big.bin"), big, when(22));
        // A name that is not UTF-8: stored and restored as bytes.
        const QByteArray raw = QFile::encodeName(src + QStringLiteral("/deep/")) + QByteArray("raw\xff\xfe name");
        {
            // The name goes straight to the system call because a QString cannot carry the bytes
            // ff fe unchanged. The folder "deep" already exists, since big.bin was made below it.
            const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // ASSERT macros need a function that returns void, and on failure they leave only this
            // helper, not the calling test. The caller's check on the size of the snapshot catches
            // a tree that was cut short this way.
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, "raw", 3), 3);
            ::close(fd);
        }
        QDir().mkpath(src + QStringLiteral("/empty dir"));
        // One link to a file, one to a folder and one to nothing. They must come back as links:
        // following "dirlink" would duplicate a folder, and "dangling" has no target to read.
        ASSERT_EQ(::symlink("sub dir/with space.txt", QFile::encodeName(src + QStringLiteral("/link")).constData()), 0);
        ASSERT_EQ(::symlink("deep", QFile::encodeName(src + QStringLiteral("/dirlink")).constData()), 0);
        ASSERT_EQ(::symlink("/nowhere/at all", QFile::encodeName(src + QStringLiteral("/dangling")).constData()), 0);
        // The length is given because the data contains a zero byte: nine characters of text and
        // three control bytes make 12. Without it the fork would end after "fork of a".
        setFork(src + QStringLiteral("/a.txt"), QByteArray("fork of a\0\1\2", 12));
        setCodes(src + QStringLiteral("/a.txt"), 0x54455854, 0x74747874);  // creator/type
        setFork(src + QStringLiteral("/sub dir/-dash"), QByteArray(3000, 'F'));
        // left(24) keeps the text up to and including the space after "kept". Together with the
        // two four-byte codes that makes 32 bytes, the full size of Finder information, so the
        // part beyond the codes is checked too.
        setCodes(src + QStringLiteral("/sub dir/line\nbreak"), 0x4F574E52, 0x41424344,
                 QByteArray("other finder bytes kept 0123456").left(24));
        setFork(src + QStringLiteral("/sub dir/caf\u00e9 \u00fcber \u65e5"), "unicode fork");
        // Creating an entry updates the time of the folder that holds it, so these calls must stay
        // behind everything that adds files, folders or links to the tree.
        setModified(src + QStringLiteral("/sub dir"), when(30));
        setModified(src + QStringLiteral("/deep/er"), when(31));
        setModified(src + QStringLiteral("/deep"), when(32));
        setModified(src + QStringLiteral("/empty dir"), when(33));
        setModified(src, when(34));
    }
};

// --- Whole trees -------------------------------------------------------------------

TEST_F(RestoreTest, RoundTripsToANewFolderAndToTheOriginalPlacesForEveryMethod) {
    // One pass of the loop: the backup method and whether its archive is compressed.
    struct Case {
        CBMethodType method;
        bool compressed;
    };
    const Case cases[] = {{methodFull, true}, {methodVersions, false}, {methodIncremental, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.method));
        // The passes share one registry and one alert recorder. Without this reset, earlier
        // backups would be built and restored again, and the count of one alert further down would
        // include old ones.
        registry.removeAllBackups();
        m_pAlerts->clear();
        const QString base = homePath(QStringLiteral("m%1").arg(int(c.method)));
        const QString src = base + QStringLiteral("/src");
        // This item lies in a different folder from src, so restoring to the places of origin has
        // to change folders between items. Its name starts with a dash and contains a space.
        const QString top = base + QStringLiteral("/other/-top file");
        makeAwkwardTree(src);
        makeFile(top, "top level file", when(40));
        setFork(top, "fork of a top-level file");
        setCodes(top, 0x31323334, 0x35363738);
        // Taken before the backup writes its destination below base, so it holds only the source
        // files. Keys are paths relative to base, such as "src/a.txt".
        const CTreeSnapshot original = snapshotTree(base);
        // The tree has 24 files, folders and links below base. The bound keeps a failed setup from
        // passing as a comparison of two nearly empty trees.
        ASSERT_GT(original.size(), 20);

        CObjPointer<CBackup> backup = makeBackup(QStringLiteral("RT"), base + QStringLiteral("/dest"), c.compressed);
        backup->m_nMethod = c.method;
        backup->m_nFilters = 0;  // hidden names included
        backup->addItemFromDisk(src);
        backup->addItemFromDisk(top);
        buildSelected();
        ASSERT_EQ(backup->m_aArchiveNames.size(), 1u) << lastStatus().toStdString();
        const QString archive = newestArchive(*backup);
        // Resource forks go into an archive of their own beside the main one; it must exist here
        // because several files were given forks.
        EXPECT_TRUE(QFileInfo::exists(CBackup::rsrcForkArchivePath(archive)));

        // Into a new folder: the question is not asked.
        const QString into = base + QStringLiteral("/restored");
        restoreSelected(into);
        EXPECT_TRUE(m_pAlerts->alerts().isEmpty());
        CTreeSnapshot expected;
        // Into a new folder, items land under their last name component: "src/a.txt" keeps its
        // key, while "other/-top file" becomes "-top file" without its parent folder.
        for (auto it = original.cbegin(); it != original.cend(); ++it) {
            if (it.key().startsWith("src/") || it.key() == "src")
                expected.insert(it.key(), it.value());
        }
        expected.insert("-top file", original.value("other/-top file"));
        const CTreeSnapshot restored = snapshotTree(into);
        EXPECT_EQ(diffTrees(expected, restored), QString());
        EXPECT_FALSE(QFileInfo::exists(into + QStringLiteral("/.rsrcFrk")));
        EXPECT_TRUE(backup->m_aTmpFiles.empty());
        const QString name = CPath::lastComponent(archive);
        // The result says how many files and where.
        const QRegularExpression result(QStringLiteral("^Restored [1-9][0-9]* files to ~/") +
                                        QRegularExpression::escape(QDir(homePath()).relativeFilePath(into)) +
                                        QLatin1Char('$'));
        // All the texts are searched because this one is not the last: the resource forks are
        // restored after the main archive and report after it.
        EXPECT_FALSE(m_status.statusTexts().filter(result).isEmpty())
            << m_status.statusTexts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(lastStatus(),
                  QStringLiteral("Restoration of resource forks from archive \"zf_%1\" has succeeded").arg(name));

        // To the places of origin, after the originals are gone: asked first.
        // The folder of the top-level file goes too: it is made again.
        removeTree(src);
        removeTree(CPath::deletingLastComponent(top));
        ASSERT_FALSE(QFileInfo::exists(src));
        // An empty destination means the places of origin. No answer is planned for the alert, yet
        // the files are expected back, so the test relies on an unplanned alert being answered
        // with "Continue".
        restoreSelected(QString());
        ASSERT_EQ(m_pAlerts->alerts().size(), 1);
        EXPECT_EQ(m_pAlerts->alerts().first().buttons,
                  (QStringList{QStringLiteral("Continue"), QStringLiteral("Cancel")}));
        CTreeSnapshot back = snapshotTree(base);
        CTreeSnapshot originalHere = original;
        // The folder that holds the top-level file changed when it went.
        back.remove("other");
        originalHere.remove("other");
        // The destination and the first restore's output lie below base but were not in the
        // original snapshot, so they are dropped. erase() returns the next position, which is why
        // the loop header does not advance the iterator.
        for (auto it = back.begin(); it != back.end();) {
            if (it.key().startsWith("dest") || it.key().startsWith("restored"))
                it = back.erase(it);
            else
                ++it;
        }
        EXPECT_EQ(diffTrees(originalHere, back), QString());
        // The counter is static and shared by all backups; anything but zero would mean that a tar
        // is still counted as running after the queue ended.
        EXPECT_EQ(CBackup::m_nTarRunning, 0);
    }
}

// A tree without Finder codes or resource forks: what lands is what plain
// tar with the same options makes of the archive, byte for byte (contents,
// modes, times, links, attributes).
TEST_F(RestoreTest, AWholeRestoreWithNothingPerMemberIsWhatPlainTarExtracts) {
    const QString base = homePath(QStringLiteral("plain"));
    const QString src = base + QStringLiteral("/src");
    makeFile(src + QStringLiteral("/sub dir/line\nbreak"), "line", when(1));
    makeFile(src + QStringLiteral("/sub dir/-dash"), QByteArray(70000, 'x'), when(2));
    makeFile(src + QStringLiteral("/caf\u00e9"), "caf", when(3));
    makeFile(src + QStringLiteral("/empty"), "", when(4));
    // An assertion, because on a file system that refuses user attributes the later check of
    // "user.tag" could not mean anything.
    ASSERT_TRUE(setAttribute(src + QStringLiteral("/caf\u00e9"), "user.tag", "kept"));
    ::chmod(QFile::encodeName(src + QStringLiteral("/empty")).constData(), 0640);
    ASSERT_EQ(::symlink("sub dir/-dash", QFile::encodeName(src + QStringLiteral("/link")).constData()), 0);
    // "hard" and "empty" are two names of one file, so tar stores the second as a link to the
    // first. Both links are made before the time of src is set, since adding them changes it.
    ASSERT_EQ(::link(QFile::encodeName(src + QStringLiteral("/empty")).constData(),
                     QFile::encodeName(src + QStringLiteral("/hard")).constData()),
              0);
    QDir().mkpath(src + QStringLiteral("/empty dir"));
    setModified(src + QStringLiteral("/sub dir"), when(5));
    setModified(src, when(6));

    // Compression is switched on because the comparison below unpacks the archive with -z.
    CObjPointer<CBackup> backup = makeBackup(QStringLiteral("Plain"), base + QStringLiteral("/dest"), true);
    backup->m_nFilters = 0;
    backup->addItemFromDisk(src);
    buildSelected();
    ASSERT_EQ(backup->m_aArchiveNames.size(), 1u) << lastStatus().toStdString();

    const QString into = base + QStringLiteral("/restored");
    restoreSelected(into);
    // The result says how many files.
    EXPECT_FALSE(m_status.statusTexts()
                     .filter(QRegularExpression(QStringLiteral("^Restored [1-9][0-9]* files? to .*/restored$")))
                     .isEmpty())
        << m_status.statusTexts().join(QLatin1Char('|')).toStdString();

    const QString byTar = base + QStringLiteral("/by tar");
    // tar changes into the folder given with -C and does not create it.
    QDir().mkpath(byTar);
    QProcess tar;
    // The arguments are passed one by one without a shell, so the space in "by tar" needs no
    // quoting. The attribute options keep user attributes but leave out those below
    // user.com.apple.
    tar.start(QStringLiteral("tar"),
              {QStringLiteral("-xzf"), newestArchive(*backup), QStringLiteral("--xattrs"),
               QStringLiteral("--xattrs-include=user.*"), QStringLiteral("--xattrs-exclude=user.com.apple.*"),
               QStringLiteral("--acls"), QStringLiteral("-C"), byTar});
    ASSERT_TRUE(tar.waitForFinished(60000));
    ASSERT_EQ(tar.exitCode(), 0) << tar.readAllStandardError().toStdString();
    const CTreeSnapshot restored = snapshotTree(into);
    EXPECT_EQ(diffTrees(snapshotTree(byTar), restored), QString());
    // Checked apart from the tree comparison: if both extractions had lost the attribute, the two
    // trees would still be equal.
    EXPECT_EQ(attribute(into + QStringLiteral("/src/caf\u00e9"), "user.tag"), QByteArray("kept"));
    EXPECT_EQ(CBackup::m_nTarRunning, 0);
}

// --- Incremental chain ----------------------------------------------------------------

TEST_F(RestoreTest, AllIncrementalArchivesGiveTheNewestOfEveryFileOldestFirst) {
    const QString src = homePath(QStringLiteral("inc"));
    makeFile(src + QStringLiteral("/a.txt"), "a, first", when(1));
    makeFile(src + QStringLiteral("/b.txt"), "b, to be deleted", when(2));
    makeFile(src + QStringLiteral("/sub/c.txt"), "c, kept", when(3));
    setFork(src + QStringLiteral("/a.txt"), "first fork");
    CObjPointer<CBackup> backup = makeBackup(QStringLiteral("Inc"), homePath(QStringLiteral("dest")));
    backup->m_nMethod = methodIncremental;
    backup->addItemFromDisk(src);
    buildSelected();
    // Keys here are relative to src. This snapshot is the only record of b.txt, which is deleted
    // before the third build.
    const CTreeSnapshot first = snapshotTree(src);

    // The second build sees new contents and a new fork for a.txt. A restore that replayed the
    // archives in the wrong order would end with "a, first" or with "first fork".
    makeFile(src + QStringLiteral("/a.txt"), "a, changed once more", when(10));
    setFork(src + QStringLiteral("/a.txt"), "second fork");
    buildSelected();
    makeFile(src + QStringLiteral("/sub/d.txt"), "d, added", when(11));
    QFile::remove(src + QStringLiteral("/b.txt"));
    // Adding d.txt and removing b.txt changed the times of both folders, so they are set again.
    // The restored folders must carry these last times, not those of the first archive.
    setModified(src + QStringLiteral("/sub"), when(12));
    setModified(src, when(13));
    buildSelected();
    ASSERT_EQ(backup->m_aArchiveNames.size(), 3u);
    for (const QString& name : backup->m_aArchiveNames)
        EXPECT_TRUE(name.startsWith(QLatin1String("incr")));
    const CTreeSnapshot last = snapshotTree(src);

    // A full archive chosen for an incremental backup is cleared; every
    // incremental archive is restored, oldest first.
    backup->setSelectedArchive(QStringLiteral("full20240301120001n.tgz"));
    const QString into = homePath(QStringLiteral("out"));
    // No destination folder exists yet, so nothing has to be confirmed and the whole chain runs
    // without an alert.
    restoreSelected(into);
    EXPECT_TRUE(backup->m_sSelectedArchive.isNull());
    QStringList restoring;
    for (const QString& text : m_status.statusTexts()) {
        if (text.startsWith(QLatin1String("Restoring from archive")))
            restoring.append(text);
    }
    // An assertion, because the loop below reads three entries by position. Archive names are kept
    // in the order they were built, so index 0 is the oldest.
    ASSERT_EQ(restoring.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(restoring.at(i),
                  QStringLiteral("Restoring from archive \"%1\"...").arg(backup->m_aArchiveNames[size_t(i)]));

    // The newest content of every file; the deleted file comes back from
    // the archive that held it (archives do not record deletions).
    CTreeSnapshot expected;
    // The snapshot was taken inside src, but the restored tree holds the folder itself:
    // "sub/c.txt" has to be looked for as "inc/sub/c.txt".
    for (auto it = last.cbegin(); it != last.cend(); ++it)
        expected.insert("inc/" + it.key(), it.value());
    // A snapshot of src has no entry for src itself, so the folder's own entry comes from a
    // snapshot of its parent.
    expected.insert("inc", snapshotTree(homePath()).value("inc"));
    expected.insert("inc/b.txt", first.value("b.txt"));
    EXPECT_EQ(diffTrees(expected, snapshotTree(into)), QString());

    // The entry "All incremental archives" of the contents browser does the same.
    QDir(into).removeRecursively();
    backup->setSelectedArchive(kAllIncremental);
    m_status.m_aStatus.clear();
    restoreSelected(into);
    EXPECT_EQ(diffTrees(expected, snapshotTree(into)), QString());
    EXPECT_EQ(backup->m_sSelectedArchive, kAllIncremental);
}

// --- Selections ---------------------------------------------------------------------

TEST_F(RestoreTest, ASelectionRestoresOnlyItsMembers) {
    const QString home = homePath();
    const QString src = homePath(QStringLiteral("Documents"));
    makeFile(src + QStringLiteral("/Letters/a.txt"), "letter a", when(1));
    makeFile(src + QStringLiteral("/Letters/b.txt"), "letter b", when(2));
    makeFile(src + QStringLiteral("/x.txt"), "x", when(3));
    CObjPointer<CBackup> backup = makeBackup(QStringLiteral("Sel"), homePath(QStringLiteral("dest")));
    backup->addItemFromDisk(src);
    buildSelected();
    ASSERT_EQ(backup->m_aArchiveNames.size(), 1u);
    // With the originals gone, a file found here later can only have come from the archive.
    QDir(src).removeRecursively();

    // A file deep below the unselected top-level folder, to its place: the
    // browser changes into the top-level item's folder first.
    CBackupItem* top = findItem(*backup, QStringLiteral("Documents"));
    CBackupItem* deep = findItem(*backup, QStringLiteral("Documents/Letters/a.txt"));
    ASSERT_TRUE(top && deep);
    // The list starts with "-C" and the folder that holds the top-level item. For the deep file
    // the call then adds just its path from that folder, "Documents/Letters/a.txt", which is its
    // member name in the archive.
    QStringList selection{QStringLiteral("-C"), CPath::deletingLastComponent(top->m_sPath)};
    deep->appendToRestoreList(selection, true);
    EXPECT_EQ(selection, (QStringList{QStringLiteral("-C"), home, QStringLiteral("Documents/Letters/a.txt")}));
    restoreSelected(QString(), selection);
    // m_aSeenLists holds the text of the lists handed to tar. There the "-C" pair has become one
    // line with the folder in quotes, followed by one line per name.
    ASSERT_EQ(m_aSeenLists.size(), 1);
    EXPECT_EQ(m_aSeenLists.last(), QStringLiteral("-C \"%1\"\nDocuments/Letters/a.txt\n").arg(home));
    EXPECT_EQ(readFile(src + QStringLiteral("/Letters/a.txt")), QByteArray("letter a"));
    EXPECT_FALSE(QFileInfo::exists(src + QStringLiteral("/Letters/b.txt")));
    EXPECT_FALSE(QFileInfo::exists(src + QStringLiteral("/x.txt")));

    // The selected top-level folder into a folder: its name alone.
    QStringList folderSelection;
    // No "-C" goes into this selection. The restore puts the target folder in front by itself, as
    // the recorded list shows.
    top->appendToRestoreList(folderSelection, false);
    EXPECT_EQ(folderSelection, QStringList{QStringLiteral("Documents")});
    const QString into = homePath(QStringLiteral("into"));
    restoreSelected(into, folderSelection);
    EXPECT_EQ(m_aSeenLists.last(), QStringLiteral("-C \"%1\"\nDocuments\n").arg(into));
    EXPECT_EQ(readFile(into + QStringLiteral("/Documents/Letters/b.txt")), QByteArray("letter b"));
    EXPECT_EQ(readFile(into + QStringLiteral("/Documents/x.txt")), QByteArray("x"));
}

// Checks the list text alone, without running tar or using the registry.
TEST_F(RestoreTest, WholeRestoreListsNameTopLevelItemsByPlaceOrByName) {
    CBackup backup(QStringLiteral("L"));
    backup.insertNewItem(QStringLiteral("/Users/u/Documents"), {});
    backup.insertNewItem(QStringLiteral("/Users/u/-Dash"), {});
    auto off = backup.insertNewItem(QStringLiteral("/Users/u/Off"), {});
    // An item the user switched off is left out, so three items give a count of 2.
    off->setIncludeByUser(false);
    for (bool origin : {true, false}) {
        char* buffer = nullptr;
        size_t size = 0;
        // open_memstream allocates the buffer itself. Pointer and size are valid only after the
        // stream is flushed or closed, so fclose comes before the comparison, and the buffer has
        // to be freed afterwards.
        std::FILE* stream = open_memstream(&buffer, &size);
        EXPECT_EQ(backup.collectExtractedItemsToStream(stream, false, origin), 2);
        std::fclose(stream);
        // "-Dash" comes first although it was inserted second. It is written with --add-file=
        // because a line starting with a dash would be read as an option. For the places of
        // origin, "-C" is repeated before each item even when the folder is the same.
        EXPECT_EQ(QByteArray(buffer, qsizetype(size)),
                  origin ? QByteArray("-C \"/Users/u\"\n--add-file=\"-Dash\"\n-C \"/Users/u\"\nDocuments\n")
                         : QByteArray("--add-file=\"-Dash\"\nDocuments\n"));
        std::free(buffer);
    }
}

// --- Volumes --------------------------------------------------------------------------

TEST_F(RestoreTest, VolumesRestoreWholeAndAMissingVolumeIsAskedFor) {
    const QString src = homePath(QStringLiteral("big"));
    QByteArray bytes;
    for (int i = 0; i < 3 * 25000; ++i)
        bytes += char('a' + (i * 7919) % 26);
    // The 75000 bytes are cut into three files of 25000 with different contents, so that volumes
    // joined in the wrong order or with a gap would not compare equal.
    makeFile(src + QStringLiteral("/one"), bytes.left(25000), when(1));
    makeFile(src + QStringLiteral("/two"), bytes.mid(25000, 25000), when(2));
    makeFile(src + QStringLiteral("/three"), bytes.mid(50000), when(3));
    setModified(src, when(4));
    const CTreeSnapshot original = snapshotTree(homePath());
    CObjPointer<CBackup> volumes = makeBackup(QStringLiteral("V"), homePath(QStringLiteral("d")), false);
    // Without compression the archive is at least as large as its 75000 bytes of data, so this
    // limit forces a split; the check for the second volume confirms it.
    volumes->m_nSizeLimit = 20;
    volumes->addItemFromDisk(src);
    buildSelected();
    // A set of volumes counts as one archive: only the name of the first is recorded, and the
    // others are derived from it.
    ASSERT_EQ(volumes->m_aArchiveNames.size(), 1u) << lastStatus().toStdString();
    const QString first = newestArchive(*volumes);
    // The number goes between the base name and the extension: "full20240301120000n.tar" is
    // followed by "full20240301120000n2.tar".
    const QString second = CPath::deletingExtension(first) + QStringLiteral("2.tar");
    ASSERT_TRUE(QFileInfo::exists(second));

    restoreSelected(homePath(QStringLiteral("all")));
    EXPECT_TRUE(m_pAlerts->alerts().isEmpty());
    CTreeSnapshot expected;
    for (auto it = original.cbegin(); it != original.cend(); ++it) {
        if (it.key().startsWith("big"))
            expected.insert(it.key(), it.value());
    }
    EXPECT_EQ(diffTrees(expected, snapshotTree(homePath(QStringLiteral("all")))), QString());

    // The second volume is gone: asked for it, "Retry", then "Skip".
    const QString away = homePath(QStringLiteral("away.tar"));
    ASSERT_TRUE(QFile::rename(second, away));
    // Planned answers are button positions, used in order. 0 is "Retry": the volume is still away,
    // so the same question comes again. 2 is "Skip", which ends it, hence two alerts.
    m_pAlerts->planAlertAnswer(0);
    m_pAlerts->planAlertAnswer(2);
    restoreSelected(homePath(QStringLiteral("skip")));
    ASSERT_EQ(m_pAlerts->alerts().size(), 2);
    for (const CAlertRequest& alert : m_pAlerts->alerts()) {
        EXPECT_EQ(alert.title, QStringLiteral("File \"%1\" has not found.").arg(second));
        EXPECT_EQ(alert.buttons,
                  (QStringList{QStringLiteral("Retry"), QStringLiteral("Abort"), QStringLiteral("Skip")}));
    }
    EXPECT_EQ(CBackup::m_nTarRunning, 0);

    // "Abort" stops everything: the backup after it in the queue never starts.
    makeFile(homePath(QStringLiteral("small/s.txt")), "s", when(5));
    CObjPointer<CBackup> other = makeBackup(QStringLiteral("W"), homePath(QStringLiteral("d")));
    other->addItemFromDisk(homePath(QStringLiteral("small")));
    // Switched off for this build so that only the small backup gets an archive. Both are selected
    // again afterwards, with the volumes first in the queue.
    volumes->m_bSelected = false;
    buildSelected();
    ASSERT_EQ(other->m_aArchiveNames.size(), 1u);
    volumes->m_bSelected = true;
    m_pAlerts->clear();
    m_status.m_aStatus.clear();
    // Position 1 is "Abort". The second volume is still moved away, so the same question is
    // certain to come.
    m_pAlerts->planAlertAnswer(1);
    restoreSelected(homePath(QStringLiteral("abort")));
    ASSERT_EQ(m_pAlerts->alerts().size(), 1);
    // "Abort" must clear the whole queue, not just end the current backup: the mode returns to 0
    // and the folder "small" of the second backup never appears.
    EXPECT_EQ(registry.m_nProcessingMode, 0);
    EXPECT_TRUE(registry.m_aProcessQueue.empty());
    EXPECT_FALSE(QFileInfo::exists(homePath(QStringLiteral("abort/small"))));
    EXPECT_TRUE(m_status.statusTexts().contains(QStringLiteral("Terminated")))
        << m_status.statusTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(CBackup::m_nTarRunning, 0);
    EXPECT_TRUE(volumes->m_aTmpFiles.empty());
}

// --- The question before a restore --------------------------------------------------

TEST_F(RestoreTest, AFolderWithEntriesIsAskedAboutAndCancelRestoresNothing) {
    makeFile(homePath(QStringLiteral("data/a.txt")), "a", when(1));
    CObjPointer<CBackup> backup = makeBackup(QStringLiteral("Q"), homePath(QStringLiteral("dest")));
    backup->addItemFromDisk(homePath(QStringLiteral("data")));
    buildSelected();
    const QString into = homePath(QStringLiteral("busy"));
    // A file already in the target is what brings up the question; a target that does not exist
    // yet is restored into without one.
    makeFile(into + QStringLiteral("/mine.txt"), "mine", when(2));

    m_pAlerts->planAlertAnswer(1);  // "Cancel"
    restoreSelected(into);
    ASSERT_EQ(m_pAlerts->alerts().size(), 1);
    const CAlertRequest& alert = m_pAlerts->alerts().first();
    EXPECT_EQ(alert.title, QStringLiteral("Warning! The existing files may be replaced with the same ones from the "
                                          "backup during the operation."));
    EXPECT_EQ(alert.message, QStringLiteral("Would you like to continue?"));
    EXPECT_FALSE(QFileInfo::exists(into + QStringLiteral("/data")));
    // Cancelling must also leave no state behind. A leftover mode or list of files to restore
    // would affect the next restore, which follows right below.
    EXPECT_EQ(registry.m_nProcessingMode, 0);
    EXPECT_FALSE(registry.m_aRestoreFiles.has_value());

    m_pAlerts->planAlertAnswer(0);  // "Continue"
    restoreSelected(into);
    EXPECT_EQ(readFile(into + QStringLiteral("/data/a.txt")), QByteArray("a"));
    // Restoring merges into the folder: files that have no counterpart in the archive stay as they
    // were.
    EXPECT_EQ(readFile(into + QStringLiteral("/mine.txt")), QByteArray("mine"));
}

// --- Archives that would write elsewhere ---------------------------------------------

TEST_F(RestoreTest, MembersThatClimbOutOfTheTargetStayOut) {
    // An archive made elsewhere, whose member names climb out of the folder
    // they are extracted into, recorded as one of the backup's archives.
    const QString work = homePath(QStringLiteral("work"));
    makeFile(work + QStringLiteral("/evil/inside.txt"), "inside", when(1));
    makeFile(work + QStringLiteral("/payload"), "payload", when(2));
    // The folder is named after the backup created below, "E" in "dest", because archives are
    // looked for by name in the backup's own folder.
    const QString folder = homePath(QStringLiteral("dest/E"));
    QDir().mkpath(folder);
    const QString archive = folder + QStringLiteral("/full20240301120000n.tar");
    QProcess tar;
    // -P keeps member names as given, where tar would otherwise strip a leading part containing
    // "..". The transform renames "payload" while storing it, with commas as separators because
    // the new name contains slashes.
    tar.start(QStringLiteral(VK_GNU_TAR), {QStringLiteral("-cPf"), archive, QStringLiteral("-C"), work,
                                           QStringLiteral("--transform=s,^payload$,evil/../../../outside.txt,"),
                                           QStringLiteral("evil/inside.txt"), QStringLiteral("payload")});
    ASSERT_TRUE(tar.waitForFinished(20000));
    QProcess list;
    list.start(QStringLiteral(VK_GNU_TAR), {QStringLiteral("-tf"), archive});
    ASSERT_TRUE(list.waitForFinished(20000));
    // Proves that the archive really contains the climbing name. Without it, the checks for absent
    // files would pass even if the archive held nothing unusual.
    ASSERT_TRUE(list.readAllStandardOutput().contains("evil/../../../outside.txt"));

    CObjPointer<CBackup> backup = makeBackup(QStringLiteral("E"), homePath(QStringLiteral("dest")), false);
    // The archive did not come from a build, so the item, the archive name and the build date that
    // a restore relies on are entered by hand.
    backup->insertNewItem(work + QStringLiteral("/evil"), {})->setAttr(CBackupItem::attrDirectory, true);
    backup->addArchName(CPath::lastComponent(archive));
    backup->setLastBuiltDate(QDateTime::currentDateTime());

    // From a/b/into, the member evil/../../../outside.txt climbs to into, then a/b, then a, so it
    // would land at a/outside.txt. The target is nested this deep so that even that place lies
    // below the test's home folder.
    const QString into = homePath(QStringLiteral("a/b/into"));
    restoreSelected(into);
    EXPECT_EQ(readFile(into + QStringLiteral("/evil/inside.txt")), QByteArray("inside"));
    // With names taken as given it would have landed two levels up.
    EXPECT_FALSE(QFileInfo::exists(homePath(QStringLiteral("a/outside.txt"))));
    EXPECT_FALSE(QFileInfo::exists(homePath(QStringLiteral("a/b/outside.txt"))));
    // The ordinary member is restored and the other one is not, so the outcome is neither plain
    // success nor failure but a completion with warnings.
    EXPECT_EQ(lastStatus(), QStringLiteral("Restoration from archive \"full20240301120000n.tar\" has completed with "
                                           "warnings or errors..."));
}

// --- Archives chosen by the method ----------------------------------------------------

TEST_F(RestoreTest, TheMethodChoosesTheArchives) {
    makeFile(homePath(QStringLiteral("data/a.txt")), "a", when(1));
    CObjPointer<CBackup> backup = makeBackup(QStringLiteral("M"), homePath(QStringLiteral("dest")), false);
    backup->m_nMethod = methodVersions;
    backup->addItemFromDisk(homePath(QStringLiteral("data")));
    buildSelected();
    // The two versions differ in their text, so the contents alone tell which archive a restore
    // used.
    makeFile(homePath(QStringLiteral("data/a.txt")), "a, later", when(2));
    buildSelected();
    ASSERT_EQ(backup->m_aArchiveNames.size(), 2u);

    // No selection: the newest of the method.
    restoreSelected(homePath(QStringLiteral("newest")));
    EXPECT_EQ(readFile(homePath(QStringLiteral("newest/data/a.txt"))), QByteArray("a, later"));
    // The selected archive.
    backup->setSelectedArchive(backup->m_aArchiveNames.front());
    restoreSelected(homePath(QStringLiteral("older")));
    EXPECT_EQ(readFile(homePath(QStringLiteral("older/data/a.txt"))), QByteArray("a"));

    // A missing archive is asked for; "Skip" starts nothing, and says that
    // nothing was restored.
    QFile::remove(archivePath(*backup, 0));
    m_pAlerts->clear();
    m_status.m_aStatus.clear();
    m_pAlerts->planAlertAnswer(2);
    // Called directly instead of through the queue, to see the return value: 0 means that no tar
    // was started. std::nullopt stands for no selection of members.
    EXPECT_EQ(backup->restoreFromSelectedArchive(homePath(QStringLiteral("none")), std::nullopt), 0);
    ASSERT_EQ(m_pAlerts->alerts().size(), 1);
    EXPECT_EQ(m_pAlerts->alerts().first().title,
              QStringLiteral("File \"%1\" has not found.").arg(archivePath(*backup, 0)));
    EXPECT_EQ(CBackup::m_nTarRunning, 0);
    // The whole list is compared, so a "Restoring from archive" text or a second message would
    // fail the test too.
    EXPECT_EQ(
        m_status.statusTexts(),
        QStringList{QStringLiteral("Nothing was restored: the archives of backup \"M\" were missing and skipped: %1.")
                        .arg(backup->m_aArchiveNames.front())});

    // "Abort" stops everything.
    m_pAlerts->planAlertAnswer(1);
    // A direct call does not pass through the queue, so the mode is set by hand. Otherwise the
    // check that "Abort" brings it back to 0 would hold without "Abort" doing anything.
    registry.m_nProcessingMode = 2;
    EXPECT_EQ(backup->restoreFromSelectedArchive(homePath(QStringLiteral("none")), std::nullopt), 0);
    EXPECT_EQ(registry.m_nProcessingMode, 0);
    EXPECT_EQ(CBackup::m_nTarRunning, 0);
    EXPECT_TRUE(driverIdle(*backup));

    // A selected archive is a name in the backup's folder, never a path.
    backup->setSelectedArchive(QStringLiteral("../M/") + backup->m_aArchiveNames.back());
    restoreSelected(homePath(QStringLiteral("path")));
    EXPECT_TRUE(backup->m_sSelectedArchive.isNull());
    EXPECT_EQ(readFile(homePath(QStringLiteral("path/data/a.txt"))), QByteArray("a, later"));

    // Never built: nothing at all.
    CObjPointer<CBackup> fresh = makeBackup(QStringLiteral("F"), homePath(QStringLiteral("dest")));
    EXPECT_EQ(fresh->restoreFromSelectedArchive(QString(), std::nullopt), 0);
}

}  // namespace

namespace {

// The completion steps of a restore, a listing and the resource-fork tasks
// when the archive is gone after tar, or tar reported problems.
TEST_F(RestoreTest, CompletionStepsReportByArchiveAndOutcome) {
    CObjPointer<CBackup> backup = makeBackup(QStringLiteral("C"), homePath(QStringLiteral("dest")));
    // One byte is enough: no tar runs in this test, and the completion steps are only told apart
    // by whether the file exists and by the flag passed in.
    const QString present = writeFile(QStringLiteral("dest/C/full20240301120000n.tgz"), "x");
    const QString gone = homePath(QStringLiteral("dest/C/full20240301120001n.tgz"));
    const QString presentName = CPath::lastComponent(present);
    const QString goneName = CPath::lastComponent(gone);
    // A step is held as a callable because the methods differ in name and return type. Beside it
    // stand the last status text and the outcome value it must produce.
    struct Case {
        std::function<void()> step;
        QString status;
        CTaskOutcome outcome;
    };
    using O = CTaskOutcome;
    // The last argument says whether tar reported problems. An archive that is gone counts as
    // failed even when that flag is false; a present one gives warnings with true and success with
    // false. The captures are by reference, which holds because the steps run before this function
    // returns.
    const std::vector<Case> cases = {
        {[&] { EXPECT_TRUE(backup->postRestoreProcessing(&m_status, gone, false)); },
         QStringLiteral("Restoration from archive \"%1\" has failed").arg(goneName),
         {O::opRestore, O::failed}},
        {[&] { EXPECT_TRUE(backup->postRestoreProcessing(&m_status, present, true)); },
         QStringLiteral("Restoration from archive \"%1\" has completed with warnings or errors...").arg(presentName),
         {O::opRestore, O::warnings}},
        {[&] { backup->postRetrieveProcessing(&m_status, gone, false); },
         QStringLiteral("Retrieval of information from archive \"%1\" has failed").arg(goneName),
         {O::opListing, O::failed}},
        {[&] { backup->postRetrieveProcessing(&m_status, present, true); },
         QStringLiteral("Retrieval of information from archive \"%1\" has completed with warnings or errors...")
             .arg(presentName),
         {O::opListing, O::warnings}},
        {[&] { backup->postRetrieveProcessing(&m_status, present, false); },
         QStringLiteral("Retrieving information from archive \"%1\" has succeeded").arg(presentName),
         {O::opListing, O::succeeded}},
        {[&] { backup->postBuildRsrcForkProcessing(&m_status, gone, false); },
         QStringLiteral("Storing of resource forks into archive \"%1\" has failed").arg(goneName),
         {O::opStoreRsrcFork, O::failed}},
        {[&] { backup->postBuildRsrcForkProcessing(&m_status, present, true); },
         QStringLiteral("Storing of resource forks into archive \"%1\" has completed with warnings or errors...")
             .arg(presentName),
         {O::opStoreRsrcFork, O::warnings}},
        {[&] { backup->postBuildRsrcForkProcessing(&m_status, present, false); },
         QStringLiteral("Storing of resource forks into archive \"%1\" has succeeded").arg(presentName),
         {O::opStoreRsrcFork, O::succeeded}},
        {[&] { backup->postRestoreRsrcForkProcessing(&m_status, gone, false); },
         QStringLiteral("Restoration of resource forks from archive \"%1\" has failed").arg(goneName),
         {O::opRestoreRsrcFork, O::failed}},
        {[&] { backup->postRestoreRsrcForkProcessing(&m_status, present, true); },
         QStringLiteral("Restoration of resource forks from archive \"%1\" has completed with warnings or errors...")
             .arg(presentName),
         {O::opRestoreRsrcFork, O::warnings}},
        {[&] { backup->postRestoreRsrcForkProcessing(&m_status, present, false); },
         QStringLiteral("Restoration of resource forks from archive \"%1\" has succeeded").arg(presentName),
         {O::opRestoreRsrcFork, O::succeeded}},
    };
    for (const Case& c : cases) {
        m_status.m_aStatus.clear();
        m_status.m_aOutcomes.clear();
        // Puts the shared counter in the state that belongs to a tar run coming to its end, which
        // is when these steps are normally called.
        CBackup::m_nTarRunning = 1;
        c.step();
        // An assertion, because last() must not be called on an empty list.
        ASSERT_FALSE(m_status.m_aStatus.isEmpty());
        EXPECT_EQ(m_status.m_aStatus.last().text, c.status);
        EXPECT_TRUE(m_status.m_aStatus.last().flag);
        // The end, as a value: exactly one.
        EXPECT_EQ(m_status.m_aOutcomes, QList<CTaskOutcome>{c.outcome}) << c.status.toStdString();
        // A completion step that was called on its own must not leave further commands waiting in
        // the backup's driver.
        EXPECT_EQ(backup->m_pIBackup->cmdVectorSize(), 0u) << c.status.toStdString();
    }
    // The counter is static and outlives this test; other tests expect it to be 0.
    CBackup::m_nTarRunning = 0;
}

}  // namespace
