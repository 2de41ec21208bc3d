// What a build leaves in the backup's location is as private as the files
// it holds: the backup's folder for its owner alone, every archive, volume,
// resource-fork archive and info file readable by the owner only, unless
// the preference "PrivateBackups" is off, when all of it follows the umask.
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "FlowTestSupport.h"
#include "QtPrinters.h"
#include "Unprivileged.h"
#include "platform/CPath.h"

namespace {

// "name 0600" for every entry of folder, sorted.
QStringList modesIn(const QString& folder) {
    QStringList modes;
    const QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names)
        modes.append(QStringLiteral("%1 %2").arg(name).arg(modeOf(CPath::join(folder, name)), 4, 8, QLatin1Char('0')));
    return modes;
}

const char kNarrowed[] = "was open to other users and is now private.";

class PrivacyTest : public FlowTest {
protected:
    void SetUp() override {
        FlowTest::SetUp();
        m_nSavedMask = ::umask(022);
        writeFile(QStringLiteral("Private/diary.txt"), "dear diary\n");
        writeFile(QStringLiteral("Private/sub/notes.txt"), "notes\n");
        ::chmod(QFile::encodeName(homePath(QStringLiteral("Private"))).constData(), 0700);
        ::chmod(QFile::encodeName(homePath(QStringLiteral("Private/diary.txt"))).constData(), 0600);
    }
    void TearDown() override {
        ::umask(m_nSavedMask);
        FlowTest::TearDown();
    }

    CObjPointer<CBackup> privateBackup(const QString& name, bool compressed = true) {
        CObjPointer<CBackup> backup = makeBackup(name, homePath(QStringLiteral("Shared")), compressed);
        backup->addItemFromDisk(homePath(QStringLiteral("Private")));
        return backup;
    }

    int narrowedMessages() const {
        int count = 0;
        for (const QString& text : m_status.statusTexts())
            count += text.endsWith(QLatin1String(kNarrowed)) ? 1 : 0;
        return count;
    }

    mode_t m_nSavedMask = 0;
};

// Under the usual umask 022: a compressed archive with its resource-fork
// companion, and a size-limited archive of several volumes (with the info
// file written before tar runs).
TEST_F(PrivacyTest, EveryFileOfABuildIsTheOwnersAlone) {
    setFork(homePath(QStringLiteral("Private/diary.txt")), "fork bytes");
    QByteArray big;
    for (int i = 0; i < 60000; ++i)
        big += char('a' + (i * 7919) % 26);
    writeFile(QStringLiteral("Private/sub/big.bin"), big);

    struct Case {
        const char* name;
        bool compressed;
        quint64 sizeLimit;
        int files;  // at least
    };
    for (const Case& c : {Case{"Zipped", true, 0, 3}, Case{"Volumes", false, 20, 4}}) {
        SCOPED_TRACE(c.name);
        CObjPointer<CBackup> backup = privateBackup(QString::fromLatin1(c.name), c.compressed);
        backup->m_nSizeLimit = c.sizeLimit;
        buildSelected();
        ASSERT_EQ(backup->m_aArchiveNames.size(), 1u) << lastStatus().toStdString();
        const QString folder = backup->getAbsolutePathName(false, false);
        EXPECT_EQ(modeOf(folder), 0700);
        const QStringList modes = modesIn(folder);
        EXPECT_GE(modes.size(), c.files) << modes.join(QLatin1Char(' ')).toStdString();
        for (const QString& entry : modes)
            EXPECT_TRUE(entry.endsWith(QLatin1String(" 0600"))) << entry.toStdString();
        EXPECT_TRUE(modes.contains(QStringLiteral("zf_%1 0600").arg(backup->m_aArchiveNames.front())))
            << modes.join(QLatin1Char(' ')).toStdString();
        // The copy in the backups folder keeps the mode.
        EXPECT_EQ(modeOf(CPath::join(CBackupContainer::getBackupsPath(),
                                     QString::fromLatin1(c.name) + QStringLiteral(".bif"))),
                  0600);
        // The location itself is the user's folder: only the backup's own is narrowed.
        EXPECT_EQ(modeOf(homePath(QStringLiteral("Shared"))), 0755);
        EXPECT_EQ(narrowedMessages(), 0) << "a folder made private from the start is not reported";
        registry.removeAllBackups();
    }
}

// A folder an earlier version made 0755 is narrowed at the next build, the
// log says so once, and the archives in it are out of reach with it.
TEST_F(PrivacyTest, AnOpenBackupFolderIsNarrowedOnce) {
    const QString folder = homePath(QStringLiteral("Shared/Old"));
    writeFile(QStringLiteral("Shared/Old/full20200101120000n.tgz"), "an older archive");
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    CObjPointer<CBackup> backup = privateBackup(QStringLiteral("Old"));

    buildSelected();
    ASSERT_EQ(backup->m_aArchiveNames.size(), 1u) << lastStatus().toStdString();
    EXPECT_EQ(modeOf(folder), 0700);
    EXPECT_EQ(narrowedMessages(), 1);
    EXPECT_TRUE(
        m_status.statusTexts().contains(QStringLiteral("Folder \"%1\" %2").arg(folder, QLatin1String(kNarrowed))));
    // The message is a status line written to the session log.
    for (const CRecordingStatus::Line& line : m_status.m_aStatus) {
        if (line.text.endsWith(QLatin1String(kNarrowed))) {
            EXPECT_TRUE(line.flag);
        }
    }

    const QString first = backup->m_aArchiveNames.front();
    buildSelected();
    ASSERT_EQ(backup->m_aArchiveNames.size(), 1u) << lastStatus().toStdString();
    EXPECT_NE(backup->m_aArchiveNames.front(), first);  // the newer full archive retired the first
    EXPECT_TRUE(lastStatus().endsWith(QLatin1String("has succeeded"))) << lastStatus().toStdString();
    EXPECT_EQ(narrowedMessages(), 1) << "the second build finds the folder private";
}

// "PrivateBackups" off: the folder, the archives and the info file follow
// the umask as they always did, and an open folder stays open.
TEST_F(PrivacyTest, WithThePreferenceOffModesFollowTheUmask) {
    registry.m_bPrivateBackups = false;
    setFork(homePath(QStringLiteral("Private/diary.txt")), "fork bytes");
    struct Case {
        mode_t mask;
        int folder;
        int file;
    };
    int round = 0;
    for (const Case& c : {Case{022, 0755, 0644}, Case{002, 0775, 0664}}) {
        SCOPED_TRACE(c.mask);
        ::umask(c.mask);
        const QString name = QStringLiteral("Group%1").arg(++round);
        CObjPointer<CBackup> backup = privateBackup(name);
        buildSelected();
        ASSERT_EQ(backup->m_aArchiveNames.size(), 1u) << lastStatus().toStdString();
        const QString folder = backup->getAbsolutePathName(false, false);
        EXPECT_EQ(modeOf(folder), c.folder);
        const QStringList modes = modesIn(folder);
        // The info file, the archive, its resource-fork archive, the checksum file.
        EXPECT_EQ(modes.size(), 4) << modes.join(QLatin1Char(' ')).toStdString();
        const QString fileMode = QStringLiteral(" %1").arg(c.file, 4, 8, QLatin1Char('0'));
        for (const QString& entry : modes)
            EXPECT_TRUE(entry.endsWith(fileMode)) << entry.toStdString();
        registry.removeAllBackups();
    }
    ::umask(022);
    const QString open = homePath(QStringLiteral("Shared/Open"));
    ASSERT_TRUE(QDir().mkpath(open));
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0755), 0);
    CObjPointer<CBackup> backup = privateBackup(QStringLiteral("Open"));
    buildSelected();
    ASSERT_EQ(backup->m_aArchiveNames.size(), 1u) << lastStatus().toStdString();
    EXPECT_EQ(modeOf(open), 0755);
    EXPECT_EQ(narrowedMessages(), 0);
}

}  // namespace
