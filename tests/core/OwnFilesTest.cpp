// A backup whose location lies inside what it backs up (a home folder backed
// up into ~/Backups): with the real GNU tar, no archive holds the backup's
// own archives or info files, and a restore to the original places of an
// archive that does hold them leaves them byte for byte as they are.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "FlowTestSupport.h"
#include "QtPrinters.h"
#include "platform/CPath.h"

namespace {

class OwnFilesTest : public FlowTest {
protected:
    // HOME backed up into HOME/Backups: the backup's folder is
    // HOME/Backups/Home, its info file copy HOME/Library/.../Backups/Home.bif.
    CObjPointer<CBackup> makeHomeBackup() {
        writeFile(QStringLiteral("Data/a.txt"), "alpha\n");
        writeFile(QStringLiteral("Data/sub/b.txt"), "beta\n");
        CObjPointer<CBackup> backup = makeBackup(QStringLiteral("Home"), homePath(QStringLiteral("Backups")));
        backup->m_nMethod = methodVersions;  // every archive stays
        backup->addItemFromDisk(homePath());
        return backup;
    }

    // The member name of a path below HOME.
    QString member(const QString& relative) const {
        return CPath::lastComponent(homePath()) + (relative.isEmpty() ? QString() : QLatin1Char('/') + relative);
    }

    QString ownFolder() const { return homePath(QStringLiteral("Backups/Home")); }
    QString infoCopy() const { return CPath::join(CBackupContainer::getBackupsPath(), QStringLiteral("Home.bif")); }

    // Every file of the backup's own with its bytes.
    QMap<QString, QByteArray> ownFiles() const {
        QMap<QString, QByteArray> files;
        for (const QString& name : QDir(ownFolder()).entryList(QDir::Files | QDir::Hidden))
            files.insert(name, readFile(CPath::join(ownFolder(), name)));
        files.insert(QStringLiteral("copy"), readFile(infoCopy()));
        return files;
    }

    QStringList loggedLines() const {
        QStringList lines;
        for (const auto& line : m_status.m_aLog)
            lines.append(line.text);
        return lines;
    }
};

TEST_F(OwnFilesTest, ABuildLeavesOutTheBackupsOwnFolderAndInfoFiles) {
    CObjPointer<CBackup> backup = makeHomeBackup();
    ASSERT_TRUE(backup->save());  // its info file in the backups folder
    buildSelected();
    ASSERT_EQ(backup->m_aArchiveNames.size(), 1u) << lastStatus().toStdString();
    // The second build finds the first archive and both info files in the tree.
    ASSERT_TRUE(QFileInfo::exists(infoCopy()));
    buildSelected();
    ASSERT_EQ(backup->m_aArchiveNames.size(), 2u) << lastStatus().toStdString();

    for (size_t i = 0; i < 2; ++i) {
        const QSet<QString> names = members(archivePath(*backup, i));
        EXPECT_TRUE(names.contains(member(QStringLiteral("Data/sub/b.txt"))));
        EXPECT_TRUE(names.contains(member(QStringLiteral("Backups"))));
        EXPECT_TRUE(names.contains(member(QStringLiteral("Library/Application Support/Velmora Kastell/Backups"))));
        for (const QString& name : names) {
            EXPECT_FALSE(name.startsWith(member(QStringLiteral("Backups/Home")))) << name.toStdString();
            EXPECT_FALSE(name.endsWith(QLatin1String("/Home.bif"))) << name.toStdString();
        }
    }
    // The log says what was left out.
    const QStringList logged = loggedLines();
    EXPECT_TRUE(logged.contains(
        QStringLiteral("The backup's own files are left out of the archive: \"%1\"\n").arg(ownFolder())))
        << logged.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(logged.contains(
        QStringLiteral("The backup's own files are left out of the archive: \"%1\"\n").arg(infoCopy())));
}

TEST_F(OwnFilesTest, ARestoreNeverWritesIntoTheBackupsOwnFiles) {
    CObjPointer<CBackup> backup = makeHomeBackup();
    buildSelected();
    ASSERT_EQ(backup->m_aArchiveNames.size(), 1u) << lastStatus().toStdString();

    // An archive made without leaving them out (as builds once were), by
    // plain tar: it holds the backup's folder and both info files as they
    // are now. Then they change.
    const QString notes = CPath::join(ownFolder(), QStringLiteral("notes"));
    writeFile(notes.mid(homePath().size() + 1), "old notes");
    const QString old = QStringLiteral("vers20200101000000n.tar");
    runTar({QStringLiteral("-cf"), CPath::join(ownFolder(), old), QStringLiteral("-C"),
            CPath::deletingLastComponent(homePath()), CPath::lastComponent(homePath())});
    const QSet<QString> oldMembers = members(CPath::join(ownFolder(), old));
    ASSERT_TRUE(oldMembers.contains(member(QStringLiteral("Backups/Home/Home.bif"))));
    ASSERT_TRUE(oldMembers.contains(member(QStringLiteral("Backups/Home/notes"))));
    ASSERT_TRUE(
        oldMembers.contains(member(QStringLiteral("Library/Application Support/Velmora Kastell/Backups/Home.bif"))));
    backup->addArchName(old);
    backup->setSelectedArchive(old);
    backup->m_nFilters = 0;
    ASSERT_TRUE(backup->save());
    ASSERT_TRUE(backup->saveTo(CPath::join(ownFolder(), QStringLiteral("Home.bif"))));
    writeFile(notes.mid(homePath().size() + 1), "new notes");
    writeFile(QStringLiteral("Data/a.txt"), "changed\n");
    const QMap<QString, QByteArray> before = ownFiles();
    // Two archives, the info file and the checksum file beside them, the notes, the copy.
    ASSERT_EQ(before.size(), 6);

    restoreSelected(QString());
    EXPECT_EQ(ownFiles(), before);
    EXPECT_EQ(readFile(homePath(QStringLiteral("Data/a.txt"))), QByteArray("alpha\n"));
    EXPECT_FALSE(m_status.statusTexts()
                     .filter(QRegularExpression(QStringLiteral("^Restored [1-9][0-9]* files? to (its|their) places$")))
                     .isEmpty())
        << m_status.statusTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(
        loggedLines().contains(QStringLiteral("The backup's own files are not restored: \"%1\"\n").arg(ownFolder())));

    // A selection that names them is kept out all the same.
    restoreSelected(QString(), QStringList{QStringLiteral("-C"), CPath::deletingLastComponent(homePath()),
                                           member(QStringLiteral("Backups"))});
    EXPECT_EQ(ownFiles(), before);

    // Into the backup's own folder: nothing is restored at all.
    m_status.m_aStatus.clear();
    m_status.m_aOutcomes.clear();
    restoreSelected(CPath::join(ownFolder(), QStringLiteral("inside")));
    EXPECT_EQ(ownFiles(), before);
    EXPECT_FALSE(QFileInfo::exists(CPath::join(ownFolder(), QStringLiteral("inside"))));
    EXPECT_EQ(
        m_status.statusTexts().mid(m_status.statusTexts().size() - 2),
        (QStringList{QStringLiteral("Failed to start restoration of backup \"Home\"..."),
                     QStringLiteral("Files are not restored into the backup's own folder \"%1\".").arg(ownFolder())}));
    EXPECT_EQ(m_status.m_aOutcomes, (QList<CTaskOutcome>{{CTaskOutcome::opRestore, CTaskOutcome::notStarted}}));
}

}  // namespace
