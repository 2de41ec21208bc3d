/*
 * Tests how a backup's info file is saved, loaded, imported and reconciled with a save made by
 * another program. Most tests write a CBackup to a temporary home and read it back into a second
 * object, or let Python's plistlib read or write the file, so the checks see what reached the
 * disk. The form of the file comes from a setting on the global registry, which tests relying on
 * save() set first. The conflict tests use two backup objects on one file and a static handler
 * that answers for the user; it has to be cleared after each test.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "TempHome.h"
#include "Unprivileged.h"
#include "core/CBackup.h"
#include "core/CBackupItem.h"
#include "core/IBackupHost.h"
#include "registry/CBackupContainer.h"
#include "registry/CRegistryHost.h"

namespace {

// A host of the model that is not the registry: its own backups folder and
// info-file format, no status receiver, every presence check answered
// "present", no backups of its own.
class CStandaloneHost final : public IBackupHost {
public:
    explicit CStandaloneHost(const QString& folder) : m_sFolder(folder) {}
    int logDetailsLevel() const override { return 1; }
    // Selects the XML form: the test using this host expects a file ending in .bifx.
    int backupInfoFormat() const override { return 0; }
    bool resolveBundlesAsDir() const override { return false; }
    bool privateBackups() const override { return true; }
    IMainWndStatus* statusReceiver() const override { return nullptr; }
    QString appSupportPath() const override { return m_sFolder; }
    QString backupsPath() const override { return m_sFolder + QStringLiteral("/Kept"); }
    QString tmpFolderPath() const override { return QStringLiteral("/tmp"); }
    // mkpath creates missing parents too, so the application support folder comes into being along
    // with the backups folder.
    void checkCreateAppSupportPath() const override { QDir().mkpath(backupsPath()); }
    void createPathFolders(const QString& path, int) const override { QDir().mkpath(path); }
    QStringList removableMediaPaths() const override { return {}; }
    int checkFileExisting(const QString&, bool) override { return presencePresent; }
    int checkIfVolumeMounted(const QString&, bool) override { return presencePresent; }
    QString volumeName(const QString&) const override { return QString(); }
    const std::vector<CObjPointer<CBackup>>& openBackups() const override { return m_aNone; }
    void taskEnded() override {}
    void stopAllTasks() override {}

private:
    QString m_sFolder;
    // Stays empty. It is a member because openBackups returns a reference, which must stay valid
    // after the call.
    std::vector<CObjPointer<CBackup>> m_aNone;
};

class InfoFileTest : public TempHome {
protected:
    // The one global container, not a copy: settings changed through it reach the model, and a
    // test can't rely on the value an earlier one left.
    CBackupContainer& registry = CBackupContainer::m_globalBackupContainer;

    // Empty when no interpreter is found; the tests that need Python check this first and skip.
    static QString python() { return QStandardPaths::findExecutable(QStringLiteral("python3")); }

    // Runs a Python snippet; its standard output, or a failed assertion.
    static QString runPython(const QString& script, const QStringList& args = {}) {
        QProcess p;
        // Separate channels keep warnings out of the returned text, while a traceback still
        // reaches the failure message.
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.start(python(), QStringList{QStringLiteral("-c"), script} + args);
        p.waitForFinished(60000);
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        // Trimming drops the newline that print adds, so "ok" can be compared exactly.
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    // Sets values in each area the Python check looks at: options, schedule, filters, dates and a
    // nested item. The names and the pattern hold non-ASCII characters, one of them beyond 16
    // bits, to exercise the text encoding.
    CObjPointer<CBackup> fullBackup(const QString& name) {
        CObjPointer<CBackup> b = registry.addNewBackup(name);
        b->setDestPath(homePath(QStringLiteral("dest")));
        // 2 to the power of 40 doesn't fit in 32 bits, so a size cut to an int on the way would
        // show up.
        b->m_nSizeLimit = 1ull << 40;
        b->m_bScheduled = true;
        // Given in UTC because plist dates are in UTC: Python then reads 12:34:56 whatever time
        // zone the machine has.
        b->setLastBuiltDate(QDateTime(QDate(2005, 3, 1), QTime(12, 34, 56), Qt::UTC));
        b->setExcludePattern(QStringLiteral("caf\u00e9 *.o"));
        auto top = b->insertNewItem(homePath(QStringLiteral("src")), {});
        // The child's path starts with the name of the top folder. In the file the whole path is
        // the value of Path, while its last part is the key in SubItems.
        auto child = top->insertNewItem(QStringLiteral("src/\U0001F600 f\u00fcr.txt"), top);
        child->m_nSize = 3;
        child->setModificationDate(QDateTime(QDate(2004, 5, 17), QTime(14, 30, 5), Qt::UTC));
        return b;
    }
};

}  // namespace

// Upper and lower case count alike: Docs.BIF is binary as Docs.bif is, while the added x makes
// both Docs.bifx and Docs.BIFX non-binary.
TEST_F(InfoFileTest, BinaryFormIsChosenByTheLastLetter) {
    const struct {
        const char* path;
        bool binary;
    } cases[] = {{"/x/Docs.bif", true},   {"/x/Docs.BIF", true},    {"/x/Docs.bifx", false},
                 {"/x/Docs.BIFX", false}, {"/x/Docs.plist", false}, {"/x/Docs.txt", false}};
    for (const auto& c : cases)
        EXPECT_EQ(CBackup::isBinaryInfoPath(QString::fromUtf8(c.path)), c.binary) << c.path;
}

TEST_F(InfoFileTest, SaveWritesOneFileOfTheChosenForm) {
    registry.m_nBackupInfoFormat = 0;
    CObjPointer<CBackup> b = registry.addNewBackup(QStringLiteral("Docs"));
    const QString bif = CBackupContainer::getBackupsPath() + QStringLiteral("/Docs.bif");
    const QString bifx = CBackupContainer::getBackupsPath() + QStringLiteral("/Docs.bifx");
    // A file of the other form is put in place first, so its absence at the end proves that save
    // removed it and not merely that it was never written.
    writeFile(QStringLiteral("Library/Application Support/Velmora Kastell/Backups/Docs.bif"), "old");
    ASSERT_TRUE(b->save());
    // A successful save clears the flag; FailedSaveLeavesTheOldFile checks that a failed one keeps
    // it.
    EXPECT_FALSE(b->m_bModified);
    EXPECT_TRUE(QFileInfo::exists(bifx));
    EXPECT_FALSE(QFileInfo::exists(bif));
    // The per-user folders were made on the way.
    EXPECT_TRUE(QFileInfo(CBackupContainer::getLogsPath()).isDir());
    EXPECT_TRUE(QFileInfo(CBackupContainer::getPreferencesPath()).isDir());
}

TEST_F(InfoFileTest, TheModelSavesAndLoadsThroughAHostThatIsNotTheRegistry) {
    CStandaloneHost standalone(homePath(QStringLiteral("elsewhere")));
    // From here on the model asks this local object for folders and format. The registry's host
    // has to be installed again before the function ends, or the model would be left with a
    // pointer to a dead object.
    IBackupHost::install(&standalone);
    CObjPointer<CBackup> b = new CBackup(QStringLiteral("Docs"));
    b->setDestPath(homePath(QStringLiteral("dest")));
    const bool saved = b->save();
    CObjPointer<CBackup> back = new CBackup(QStringLiteral("Docs"));
    // The new object knows just its name, so reload has to find the file through the host's
    // folder.
    back->reload();
    const QString destBack = back->m_sDestPath;
    // Both backups are released while the host they worked with is still installed.
    b.reset();
    back.reset();
    // Comes before the first ASSERT, which would leave the function at once on failure and skip
    // this call. That is why the results are kept in saved and destBack.
    CRegistryHost::install();
    ASSERT_TRUE(saved);
    // The host's folder and format, nothing in the registry's folder.
    EXPECT_TRUE(QFileInfo::exists(homePath(QStringLiteral("elsewhere/Kept/Docs.bifx"))));
    EXPECT_FALSE(QFileInfo::exists(CBackupContainer::getBackupsPath() + QStringLiteral("/Docs.bif")));
    EXPECT_EQ(destBack, homePath(QStringLiteral("dest")));
}

// Reads the saved file with a foreign parser, so an error shared by this program's own writer and
// reader can't hide.
TEST_F(InfoFileTest, XmlFileLoadsInPythonWithTheDocumentedTypes) {
    if (python().isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    registry.m_nBackupInfoFormat = 0;
    CObjPointer<CBackup> b = fullBackup(QStringLiteral("Docs"));
    ASSERT_TRUE(b->save());
    const QString path = CBackupContainer::getBackupsPath() + QStringLiteral("/Docs.bifx");
    const QString out = runPython(QStringLiteral(R"PY(
import plistlib, sys, datetime
with open(sys.argv[1], 'rb') as f:
    d = plistlib.load(f)
o, s, loc, flt = d['Options'], d['Schedule'], d['BackupLocation'], d['Filters']
assert d['Name'] == 'Docs'
assert type(o['BackupMethod']) is int and type(o['UseCompression']) is bool
assert o['BackupSizeLimit'] == 1 << 40
assert type(loc['DeviceType']) is int and loc['Folder'].endswith('/dest')
assert s['UseScheduled'] is True and s['TimeHH'] == 18 and s['TimeMM'] == 30
assert s['WeekDay'] == 5 and s['MonthDay'] == 1 and s['ScheduleIntervalType'] == 2
assert flt['ExcludeInvisible'] is False and flt['ExcludeFinderData'] is True and flt['ExcludeAliases'] is False
assert flt['ExcludePattern'] == 'caf\u00e9 *.o'
assert d['LastBuiltDate'] == datetime.datetime(2005, 3, 1, 12, 34, 56)
top = next(iter(d['SubItems'].values()))
assert type(top['SubItems']) is dict
child = top['SubItems']['\U0001F600 f\u00fcr.txt']
assert child['Path'] == 'src/\U0001F600 f\u00fcr.txt' and child['Size'] == 3
assert type(child['Attributes']) is int and child['FileCreator'] == 0
assert child['ModificationDate'] == datetime.datetime(2004, 5, 17, 14, 30, 5)
print('ok')
)PY"),
                                  {path});
    // The script prints this after its last assertion; an earlier failure leaves the output empty
    // and the exit code non-zero.
    EXPECT_EQ(out, QStringLiteral("ok"));
}

// The opposite direction: the reader must cope with keys in any order, keys it doesn't know,
// values of the wrong type and missing groups such as Filters.
TEST_F(InfoFileTest, FileWrittenByPythonLoads) {
    if (python().isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    registry.m_nBackupInfoFormat = 0;
    const QString path = homePath(QStringLiteral("elsewhere/Docs/Docs.bifx"));
    // Python's open creates the file but not its folders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // sort_keys=False keeps the order of the dictionary, so the unknown group comes first and
    // TimeMM precedes TimeHH. The unknown group nests an array, a real and a data value that all
    // have to be skipped without losing what follows.
    runPython(QStringLiteral(R"PY(
import plistlib, sys, datetime
d = {
  'Unknown': {'x': [1, 2.5, b'data']},
  'SubItems': {'whatever': {'Size': 7, 'Path': '/srv/Shared', 'Attributes': 0x8801,
                            'ModificationDate': datetime.datetime(2020, 1, 2, 3, 4, 5),
                            'FileType': 'TEXT'}},
  'Schedule': {'TimeMM': 15, 'UseScheduled': True, 'TimeHH': 'nine'},
  'Options': {'UseCompression': False, 'BackupSizeLimit': 2**64 - 1, 'BackupMethod': 2},
  'Name': 'Docs',
  'LastBuiltDate': datetime.datetime(2021, 6, 7, 8, 9, 10),
}
with open(sys.argv[1], 'wb') as f:
    plistlib.dump(d, f, sort_keys=False)
)PY"),
              {path});
    CObjPointer<CBackup> b = registry.addNewBackup(QStringLiteral("Docs"));
    ASSERT_TRUE(b->load(path, true));
    EXPECT_EQ(b->m_nMethod, methodVersions);
    EXPECT_FALSE(b->m_bCompression);
    // 2**64 - 1 is the largest unsigned 64-bit value and doesn't fit the signed type, so the
    // number must be parsed as unsigned.
    EXPECT_EQ(b->m_nSizeLimit, ~quint64(0));
    EXPECT_TRUE(b->m_bScheduled);
    EXPECT_EQ(b->m_nTimeMM, 15);
    // The file has the string 'nine' here. A value of the wrong type is passed over and the
    // default of 18 stays, while the 15 minutes beside it are taken.
    EXPECT_EQ(b->m_nTimeHH, 18);
    EXPECT_EQ(b->m_pLastBuiltDate, QDateTime(QDate(2021, 6, 7), QTime(8, 9, 10), Qt::UTC));
    ASSERT_EQ(b->m_aItems.size(), 1u);
    const auto& item = b->m_aItems.front();
    EXPECT_EQ(item->m_sPath, QStringLiteral("/srv/Shared"));
    EXPECT_EQ(item->m_nSize, 7u);
    // The load refreshes the top level from disk, which decides the
    // on-disk flag (/srv/Shared is normally not there).
    EXPECT_EQ(item->m_nAttributes & ~quint32(CBackupItem::attrOnDisk), 0x0801u);
    EXPECT_EQ(item->m_nType, 0u);  // a string where an integer belongs
    // Imported from the backup's own folder: the location is that folder's parent.
    EXPECT_EQ(b->m_sDestPath, homePath(QStringLiteral("elsewhere")));
    // An import sets the location from the file's place, so the backup differs from what is saved
    // and counts as modified.
    EXPECT_TRUE(b->m_bModified);
}

// The location is the folder that holds the file, or that folder's parent when the folder bears
// the backup's name. So Disk/Backups/Docs/Docs.bifx gives Disk/Backups, tmp/Docs.bifx gives tmp,
// and the folder "docs" is no match for "Docs".
TEST_F(InfoFileTest, ImportSetsTheLocation) {
    registry.m_nBackupInfoFormat = 0;
    CObjPointer<CBackup> source = registry.addNewBackup(QStringLiteral("Docs"));
    const struct {
        QString file;
        QString location;
    } cases[] = {
        {homePath(QStringLiteral("Disk/Backups/Docs/Docs.bifx")), homePath(QStringLiteral("Disk/Backups"))},
        {homePath(QStringLiteral("tmp/Docs.bifx")), homePath(QStringLiteral("tmp"))},
        {homePath(QStringLiteral("tmp/docs/Docs.bifx")), homePath(QStringLiteral("tmp/docs"))},  // exact comparison
    };
    for (const auto& c : cases) {
        QDir().mkpath(QFileInfo(c.file).absolutePath());
        // The source has no destination of its own, so a location found after the import can only
        // stem from the path.
        ASSERT_TRUE(source->saveToXMLFile(c.file));
        CObjPointer<CBackup> b(new CBackup(QStringLiteral("Docs")));
        ASSERT_TRUE(b->load(c.file, true));
        EXPECT_EQ(b->m_sDestPath, c.location);
        CObjPointer<CBackup> plain(new CBackup(QStringLiteral("Docs")));
        ASSERT_TRUE(plain->load(c.file, false));
        // Without the import flag the path is ignored: the destination stays null and nothing is
        // marked as modified.
        EXPECT_TRUE(plain->m_sDestPath.isNull());
        EXPECT_FALSE(plain->m_bModified);
    }
}

// Each damaged input must make load return false with one message, and must leave the registry
// usable for the next round.
TEST_F(InfoFileTest, DamagedFilesFailCleanly) {
    registry.m_nBackupInfoFormat = 0;
    QByteArray deep;
    // 100000 open levels, 25 bytes each, make about 2.5 MB. A reader that recursed without limit
    // would use up its stack here instead of returning an error.
    for (int i = 0; i < 100000; ++i)
        deep += "<dict><key>SubItems</key>";
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
    const struct {
        const char* what;
        // The junk case passes its length, 18, explicitly: its first byte is zero, where a C
        // string would end and leave the case empty.
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"truncated", head + "<dict><key>Name</key><string>Docs</str"},
        {"root is an array", head + "<array><string>Docs</string></array></plist>"},
        {"not XML", QByteArray("\x00\x01\x02 binary junk \xff\xfe", 18)},
        {"deep nesting", head + deep},
        {"key without value", head + "<dict><key>Name</key></dict></plist>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Messages pile up across rounds, so the list is cleared to let the exact comparison below
        // see this case's message alone.
        m_status.m_aStatus.clear();
        const QString path = writeFile(QStringLiteral("bad/Docs.bifx"), c.bytes);
        CObjPointer<CBackup> b = registry.addNewBackup(QStringLiteral("Docs"));
        ASSERT_TRUE(b);
        EXPECT_FALSE(b->load(path, false));
        EXPECT_EQ(m_status.statusTexts(),
                  QStringList{QStringLiteral("Can't read backup info file \"Docs.bifx\" properly")});
        EXPECT_TRUE(m_status.m_aStatus.first().flag);
        // Takes the backup out again so that the next round can add one with the same name.
        registry.removeBackup(b);
        EXPECT_TRUE(registry.m_aBackups.empty());
    }
}

TEST_F(InfoFileTest, HugeStringLoads) {
    registry.m_nBackupInfoFormat = 0;
    CObjPointer<CBackup> b = registry.addNewBackup(QStringLiteral("Docs"));
    // 8 * 1024 * 1024 = 8388608 characters in one element; the length after loading shows whether
    // any were cut off.
    b->setExcludePattern(QString(8 * 1024 * 1024, QLatin1Char('x')));
    ASSERT_TRUE(b->saveToXMLFile(homePath(QStringLiteral("big.bifx"))));
    CObjPointer<CBackup> copy(new CBackup(QStringLiteral("Docs")));
    ASSERT_TRUE(copy->load(homePath(QStringLiteral("big.bifx")), false));
    EXPECT_EQ(copy->m_sExcludePattern.size(), 8 * 1024 * 1024);
}

// Makes the folder read-only while the file itself stays writable. A save that wrote straight into
// the file would then succeed and alter it, while one that needs a new file in the folder fails
// and leaves the old bytes.
TEST_F(InfoFileTest, FailedSaveLeavesTheOldFile) {
    registry.m_nBackupInfoFormat = 0;
    CObjPointer<CBackup> b = registry.addNewBackup(QStringLiteral("Docs"));
    ASSERT_TRUE(b->save());
    const QString path = CBackupContainer::getBackupsPath() + QStringLiteral("/Docs.bifx");
    // Kept for a byte comparison after the failed save; the check that it isn't empty gives that
    // comparison a meaning.
    const QByteArray before = readFile(path);
    ASSERT_FALSE(before.isEmpty());

    b->setExcludePattern(QStringLiteral("changed"));
    makeReachable(CBackupContainer::getBackupsPath());
    QFile::setPermissions(
        path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther | QFileDevice::WriteOther);
    // Read and execute without write: files can be found and opened, but none can be created,
    // renamed or deleted in the folder.
    QFile::setPermissions(CBackupContainer::getBackupsPath(), QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                                                  QFileDevice::ReadOther | QFileDevice::ExeOther);
    // Root isn't bound by permission bits, so the save has to run without privileges to fail. The
    // result names the check that went wrong: 1 the save succeeded, 2 the message differs, 3 the
    // modified flag was lost.
    const int rc = runUnprivileged([&] {
        const bool saved = b->save();
        if (saved)
            return 1;
        if (m_status.statusTexts() !=
            QStringList{QStringLiteral("Can't write backup info file \"Docs.bifx\" properly")})
            return 2;
        return b->m_bModified ? 0 : 3;  // the change is still to be saved
    });
    // Write permission returns before the checks, so the folder can be cleaned up whatever they
    // find.
    QFile::setPermissions(CBackupContainer::getBackupsPath(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(readFile(path), before);
    // Hidden files are listed too, so a leftover temporary file would be noticed.
    EXPECT_EQ(QDir(CBackupContainer::getBackupsPath()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("Docs.bifx")});
}

TEST_F(InfoFileTest, CloseDeletesTheInfoFileAndDelSameAltFormatTheOtherForm) {
    registry.m_nBackupInfoFormat = 0;
    CObjPointer<CBackup> b = registry.addNewBackup(QStringLiteral("Docs"));
    ASSERT_TRUE(b->save());
    const QString backups = CBackupContainer::getBackupsPath();
    writeFile(QStringLiteral("Library/Application Support/Velmora Kastell/Backups/Docs.bif"), "x");
    writeFile(QStringLiteral("Library/Application Support/Velmora Kastell/Backups/Docs.txt"), "x");
    // With the XML form chosen, the other form is Docs.bif. Docs.txt shares the base name and must
    // stay, so the deletion goes by suffix and not by name alone.
    b->delSameAltFormatBif();
    EXPECT_FALSE(QFileInfo::exists(backups + QStringLiteral("/Docs.bif")));
    EXPECT_TRUE(QFileInfo::exists(backups + QStringLiteral("/Docs.txt")));
    // Closing removes the saved info file itself, not just the object's entry in memory.
    b->close();
    EXPECT_FALSE(QFileInfo::exists(backups + QStringLiteral("/Docs.bifx")));
}

TEST_F(InfoFileTest, ReloadRevertsToTheFile) {
    registry.m_nBackupInfoFormat = 0;
    CObjPointer<CBackup> b = registry.addNewBackup(QStringLiteral("Docs"));
    b->m_nMethod = methodIncremental;
    ASSERT_TRUE(b->save());
    // Both changes are made after the save. The method is in the file and goes back to
    // incremental; the file holds no pattern, so reload finds nothing to replace the new one with.
    b->m_nMethod = methodVersions;
    b->setExcludePattern(QStringLiteral("kept: the file has none"));
    b->reload();
    EXPECT_EQ(b->m_nMethod, methodIncremental);
    EXPECT_EQ(b->m_sExcludePattern, QStringLiteral("kept: the file has none"));
    EXPECT_FALSE(b->m_bModified);
}

// Another program saving the backup between this process's load and save.
// "other" stands for that program: a second backup object of the same name
// that loads and saves the same info file.
class InfoFileConflictTest : public InfoFileTest {
protected:
    void SetUp() override {
        InfoFileTest::SetUp();
        registry.m_nBackupInfoFormat = 0;
        mine = registry.addNewBackup(QStringLiteral("Docs"));
        mine->setDestPath(homePath(QStringLiteral("dest")));
        mine->m_nMethod = methodVersions;
        // The file must exist before the second object loads it, so that both start from the same
        // saved state.
        ASSERT_TRUE(mine->save());
        other = CObjPointer<CBackup>(new CBackup(QStringLiteral("Docs")));
        ASSERT_TRUE(other->load(infoFile(), false));
    }
    void TearDown() override {
        // The handler is static and outlives the test. One of the lambdas writes through a pointer
        // to a local variable, so a later call would reach a dead object.
        CBackup::m_pSaveConflictHandler = nullptr;
        other = CObjPointer<CBackup>();
        InfoFileTest::TearDown();
    }
    QString infoFile() const { return CBackupContainer::getBackupsPath() + QStringLiteral("/Docs.bifx"); }
    // An archive file in the backup's folder, recorded by backup as a build
    // of this process records it.
    QString build(CBackup& backup, int day) {
        // The day alone tells archives apart: a build on day 1 is older than one on day 2, which
        // fixes the order the tests expect.
        const QDateTime when(QDate(2026, 12, day), QTime(10, 0), Qt::LocalTime);
        const QString name = CBackup::makeArchiveName(methodVersions, compressionNone, when);
        // The file must really exist, because a merge takes in archives from the other side only
        // when their files are there.
        writeFile(QStringLiteral("dest/Docs/") + name, "archive");
        backup.addArchNameWithPattern(name);
        // Lists what the saved file doesn't know yet; takeSaved adds these names to the other
        // program's version.
        backup.m_aBuiltSinceSave.append(name);
        backup.setLastBuiltDate(when);
        return name;
    }
    // The registered backup of this process; its counterpart below is known to no registry and
    // shares nothing with it but the file.
    CObjPointer<CBackup> mine;
    CObjPointer<CBackup> other;
};

TEST_F(InfoFileConflictTest, ASaveElsewhereIsSeenAndATouchIsNot) {
    EXPECT_FALSE(mine->isInfoFileChangedOnDisk());
    QFile file(infoFile());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Moves the modification time a minute ahead with the content unchanged, so a check that went
    // by the time alone would report a change here.
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    file.close();
    EXPECT_FALSE(mine->isInfoFileChangedOnDisk());
    other->m_nMethod = methodIncremental;
    ASSERT_TRUE(other->save());
    EXPECT_TRUE(mine->isInfoFileChangedOnDisk());
    // Closed elsewhere is a change as well.
    other->close();
    // The file is gone now, and a missing file counts as changed too.
    EXPECT_TRUE(mine->isInfoFileChangedOnDisk());
}

TEST_F(InfoFileConflictTest, AnUnmodifiedBackupIsReloadedAndAModifiedOneIsNot) {
    const QString kept = build(*mine, 1);
    mine->setSelectedArchive(kept);
    ASSERT_TRUE(mine->save());
    // Loads again so that the other side knows the archive and doesn't drop it with its next save.
    ASSERT_TRUE(other->load(infoFile(), false));
    other->setExcludePattern(QStringLiteral("*.o"));
    // The saved file then names no selected archive, so the selection that survives in mine must
    // come from memory.
    other->setSelectedArchive(QString());
    ASSERT_TRUE(other->save());

    EXPECT_TRUE(mine->reloadIfChangedOnDisk());
    EXPECT_EQ(mine->m_sExcludePattern, QStringLiteral("*.o"));
    // The shown archive is kept: it is still recorded.
    EXPECT_EQ(mine->m_sSelectedArchive, kept);
    EXPECT_FALSE(mine->m_bModified);
    // The reload took note of the file's new state, so a second call finds nothing to do.
    EXPECT_FALSE(mine->reloadIfChangedOnDisk());

    // A change made here as well: nothing of it is overwritten.
    mine->m_bCompression = false;
    // Assigning the field above sets no flag, so the change is marked by hand; the flag is what
    // keeps the reload off.
    mine->m_bModified = true;
    other->setExcludePattern(QStringLiteral("*.tmp"));
    ASSERT_TRUE(other->save());
    EXPECT_FALSE(mine->reloadIfChangedOnDisk());
    EXPECT_FALSE(mine->m_bCompression);
    EXPECT_EQ(mine->m_sExcludePattern, QStringLiteral("*.o"));
}

// The option to build when the drive is connected is the user's own
// setting: a change to it alone is not reloaded over, nor taken from the
// other program's save without asking.
TEST_F(InfoFileConflictTest, AChangeOfTheConnectedBuildAloneIsKept) {
    mine->m_bBuildWhenConnected = true;
    // In seconds: 3 * 3600 = 10800, unlike the default of 86400, so the value read back at the end
    // can't be the default.
    mine->m_nConnectedBuildAge = 3 * 3600;
    mine->m_bModified = true;
    other->setExcludePattern(QStringLiteral("theirs"));
    ASSERT_TRUE(other->save());
    EXPECT_TRUE(mine->hasOwnChanges());
    EXPECT_FALSE(mine->reloadIfChangedOnDisk());
    EXPECT_TRUE(mine->m_bBuildWhenConnected);

    // The handler is a lambda without captures, so it can reach a static variable but not an
    // ordinary local.
    static bool s_asked = false;
    // A static is initialised once per process; without this line a repeated run of the test would
    // start with true.
    s_asked = false;
    CBackup::m_pSaveConflictHandler = [](CBackup&, const QString&) {
        s_asked = true;
        return CBackup::keepMine;
    };
    ASSERT_TRUE(mine->save());
    EXPECT_TRUE(s_asked);
    // A fresh object shows what was written, where mine would only show its own memory.
    CObjPointer<CBackup> saved(new CBackup(QStringLiteral("Docs")));
    ASSERT_TRUE(saved->load(infoFile(), false));
    EXPECT_TRUE(saved->m_bBuildWhenConnected);
    EXPECT_EQ(saved->m_nConnectedBuildAge, 3 * 3600);
}

// Keeping this process's backup still records the archives the other
// program built (those whose files are there); the last-built date is the
// newer one.
TEST_F(InfoFileConflictTest, KeepMineTakesInTheArchivesBuiltElsewhere) {
    // Day 2 for theirs and day 1 for ours: the merged list must put ours first although it was
    // built last, and the newer date must come from the other side.
    const QString theirs = build(*other, 2);
    ASSERT_TRUE(other->save());
    const QString gone =
        CBackup::makeArchiveName(methodVersions, compressionNone, QDateTime(QDate(2026, 12, 3), QTime(9, 0)));
    other->addArchName(gone);  // recorded there, but no file: not taken in
    ASSERT_TRUE(other->save());
    const QString ours = build(*mine, 1);
    mine->setExcludePattern(QStringLiteral("mine"));
    // A text that can't match the expected ending, so the check fails if the handler is not
    // called.
    QString askedWith = QStringLiteral("not asked");
    static QString* s_asked = nullptr;
    s_asked = &askedWith;
    CBackup::m_pSaveConflictHandler = [](CBackup&, const QString& changedBy) {
        *s_asked = changedBy;
        return CBackup::keepMine;
    };
    ASSERT_TRUE(mine->save());
    // Both objects live in this process, so the process named as the one that changed the file is
    // this one. The text before the number is left unchecked.
    EXPECT_TRUE(askedWith.endsWith(QStringLiteral("(process %1)").arg(QCoreApplication::applicationPid())))
        << askedWith.toStdString();

    CObjPointer<CBackup> saved(new CBackup(QStringLiteral("Docs")));
    ASSERT_TRUE(saved->load(infoFile(), false));
    EXPECT_EQ(saved->m_sExcludePattern, QStringLiteral("mine"));
    // An exact comparison: it proves the order, the absence of duplicates and that the archive
    // without a file was left out.
    EXPECT_EQ(saved->m_aArchiveNames, (std::vector<QString>{ours, theirs}));
    EXPECT_EQ(saved->m_pLastBuiltDate, other->m_pLastBuiltDate);
    // The merged save becomes the known state, so the next save meets no conflict.
    EXPECT_FALSE(mine->isInfoFileChangedOnDisk());
}

// Taking the saved backup keeps every change of the other program and adds
// what this process built since its last save.
TEST_F(InfoFileConflictTest, TakeSavedKeepsTheirChangesAndAddsOurBuilds) {
    // The days are swapped against the test before: theirs is the older one, so ours comes last in
    // the list and supplies the last-built date.
    const QString theirs = build(*other, 1);
    other->setExcludePattern(QStringLiteral("theirs"));
    ASSERT_TRUE(other->save());
    const QString ours = build(*mine, 2);
    mine->setExcludePattern(QStringLiteral("mine"));
    CBackup::m_pSaveConflictHandler = [](CBackup&, const QString&) { return CBackup::takeSaved; };
    // Returns true although the pattern set here is given up. The object in memory takes over the
    // saved values as well, as the next check shows.
    ASSERT_TRUE(mine->save());
    EXPECT_EQ(mine->m_sExcludePattern, QStringLiteral("theirs"));

    CObjPointer<CBackup> saved(new CBackup(QStringLiteral("Docs")));
    ASSERT_TRUE(saved->load(infoFile(), false));
    EXPECT_EQ(saved->m_sExcludePattern, QStringLiteral("theirs"));
    EXPECT_EQ(saved->m_aArchiveNames, (std::vector<QString>{theirs, ours}));
    EXPECT_EQ(saved->m_pLastBuiltDate, mine->m_pLastBuiltDate);
    // Our build is now recorded in the file, so it must not be added again by a later save.
    EXPECT_TRUE(mine->m_aBuiltSinceSave.isEmpty());
}

// The option to build when the drive is connected, and its age, in both
// forms of the info file; a backup without the option keeps the defaults.
TEST_F(InfoFileTest, BuildWhenConnectedIsKeptInBothForms) {
    CObjPointer<CBackup> source(new CBackup(QStringLiteral("Stick")));
    source->m_bBuildWhenConnected = true;
    source->m_nConnectedBuildAge = 6 * 3600;
    CObjPointer<CBackup> plain(new CBackup(QStringLiteral("Plain")));
    for (const QString& file : {homePath(QStringLiteral("Stick.bif")), homePath(QStringLiteral("Stick.bifx"))}) {
        SCOPED_TRACE(file.toStdString());
        // ".bifx" doesn't end with ".bif", so the test on the longer ending isn't needed. The
        // writers are called directly, and the registry's format setting plays no part.
        const bool binary = file.endsWith(QLatin1String(".bif"));
        ASSERT_TRUE(binary ? source->saveToBinaryFile(file) : source->saveToXMLFile(file));
        CObjPointer<CBackup> loaded(new CBackup(QStringLiteral("Stick")));
        ASSERT_TRUE(loaded->load(file, false));
        EXPECT_TRUE(loaded->m_bBuildWhenConnected);
        EXPECT_EQ(loaded->m_nConnectedBuildAge, 6 * 3600);

        const QString other = homePath(binary ? QStringLiteral("Plain.bif") : QStringLiteral("Plain.bifx"));
        ASSERT_TRUE(binary ? plain->saveToBinaryFile(other) : plain->saveToXMLFile(other));
        CObjPointer<CBackup> defaults(new CBackup(QStringLiteral("Plain")));
        ASSERT_TRUE(defaults->load(other, false));
        EXPECT_FALSE(defaults->m_bBuildWhenConnected);
        // The default age is one day, 24 * 3600 seconds.
        EXPECT_EQ(defaults->m_nConnectedBuildAge, 86400);
    }
    // Due on connection only when the last build is older than the age.
    const QDateTime now = QDateTime::currentDateTime();
    // The age set above is 6 hours, 21600 seconds. A build 5 hours old, 18000 seconds, is recent
    // enough; one of 7 hours, 25200 seconds, is due.
    source->m_pLastBuiltDate = now.addSecs(-5 * 3600);
    EXPECT_FALSE(source->isDueOnConnection(now));
    source->m_pLastBuiltDate = now.addSecs(-7 * 3600);
    EXPECT_TRUE(source->isDueOnConnection(now));
    // With the option off the backup isn't due, even though its last build is still 7 hours old.
    source->m_bBuildWhenConnected = false;
    EXPECT_FALSE(source->isDueOnConnection(now));
}
